/*
 * Supplies the fixture and helpers that the Find tests share: a shown main frame that opens stores
 * by answering the next Select File wizard, a builder for a one-folder store, a catcher for
 * addresses handed to the desktop, and a driver that runs the Find dialog in place. Open and Queue
 * each link the file under a HOST folder of the scratch directory, arm the wizard, call
 * OnSelectFile and flush events. Roots are then found by their text, which is the link path.
 * RunFind sets m_runFindDlg for one call only.
 */
#include "FindTestSupport.h"
#include "WizardTestSupport.h"

#include "StoreBuilder.h"
#include "TestMessage.h"

#include "ui/DravoPropSheet.h"
#include "ui/DravoSelectEDBFileDlg.h"
#include "ui/FolderTreeView.h"
#include "ui/HistoryCombo.h"
#include "ui/PellurnFolderView.h"
#include "platform/WindowMessages.h"
#include "platform/widgets/TreeCtrlView.h"
#include "TestPaths.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRadioButton>

QString FixturePath(const char* relative)
{
    return QFileInfo(QString(OST_FIXTURES_DIR "/") + relative).absoluteFilePath();
}

QString WriteInboxStore(const QString& path, const std::vector<CTestMessage>& messages,
                        const std::vector<uint32_t>& deleted)
{
    // The root node names itself as its parent; the folder and its messages hang below it.
    constexpr uint32_t kRootNid = 0x122;
    CStoreBuilder builder{CStoreBuilderOptions{}};
    CNodeContent root;
    root.SetString(0x3001, QString(), false);
    builder.AddNode(kRootNid, kRootNid, root);
    CNodeContent folder;
    folder.SetString(0x3001, QStringLiteral("Inbox"), false);
    // The folder's count is messages.size(), deleted messages included.
    folder.SetInt32(0x3602, int32_t(messages.size()));
    folder.SetString(0x3613, QStringLiteral("IPF.Note"), false);
    builder.AddNode(kLargeFolderNid, kRootNid, folder);
    for (uint32_t i = 0; i < messages.size(); ++i)
        builder.AddNode(MessageNid(i), kLargeFolderNid, MessageNodeContent(messages[i], false));
    // Deletions run after every message is added, so each entry of deleted indexes into messages.
    for (uint32_t i : deleted)
        builder.DeleteNode(MessageNid(i));
    // A failed write fails the test, but the path is still returned.
    EXPECT_TRUE(builder.Build().WriteToFile(path));
    return path;
}

CUrlCatcher::CUrlCatcher()
{
    // The slot is found by its name "Open". The destructor unsets this same list of schemes, so
    // the two lists must match.
    for (const char* scheme : {"file", "mailto", "http", "https", "qrc"})
        QDesktopServices::setUrlHandler(scheme, this, "Open");
}

CUrlCatcher::~CUrlCatcher()
{
    for (const char* scheme : {"file", "mailto", "http", "https", "qrc"})
        QDesktopServices::unsetUrlHandler(scheme);
}

void FrameWithStores::SetUp()
{
    // The wizard looks for the letters "OST" anywhere in the source path; a
    // scratch folder that holds them by chance would hide that.
    while (QDir(m_dir->path()).absolutePath().toUpper().contains("OST"))
        m_dir = std::make_unique<QTemporaryDir>();
    m_frame = new CMainFrame;
    m_frame->resize(1200, 800);
    m_frame->show();
    FlushEvents();
}

void FrameWithStores::TearDown()
{
    // m_frame is a QPointer, so a frame already destroyed yields null here and the delete does
    // nothing.
    delete m_frame.data();
}

CTreeCtrl& FrameWithStores::MainTree()
{
    return m_frame->GetFolderView()->GetTreeCtrl();
}

QString FrameWithStores::LinkInHost(const QString& file, const QString& name)
{
    // For example, file "/x/a.pst" with no name gives <dir>/HOST/a.pst, and name "sub/b.ost" gives
    // <dir>/HOST/sub/b.ost, whose sub folder the next line creates.
    const QString link = m_dir->path() + "/HOST/" + (name.isEmpty() ? QFileInfo(file).fileName() : name);
    QDir().mkpath(QFileInfo(link).path());
    QFile::link(file, link);
    return link;
}

HTREEITEM FrameWithStores::Open(const QString& file, const QString& linkName)
{
    const QString link = LinkInHost(file, linkName);
    const QString temp = m_dir->path() + "/temp";
    QDir().mkpath(temp);
    // The callback must be armed before OnSelectFile so that the wizard this opens is the one
    // answered.
    OnNextSelectFileWizard(*m_frame, [link, temp](CDravoSelectEDBFileDlg& page) {
        FillSingleFile(page, link, temp);
    });
    m_frame->OnSelectFile();
    FlushEvents();
    // Null when no root carries the link path, as when the open failed.
    for (HTREEITEM root = MainTree().GetRootItem(); root; root = MainTree().GetNextSiblingItem(root))
        if (MainTree().GetItemText(root) == link)
            return root;
    return nullptr;
}

HTREEITEM FrameWithStores::OpenAndList(const QString& file, const QString& folder)
{
    const HTREEITEM root = Open(file);
    const HTREEITEM item = root ? FindItem(MainTree(), root, folder) : nullptr;
    if (!item)
        return nullptr;
    // Posted the way the folder view posts a click; FlushEvents delivers it and lets the listing
    // finish.
    PostMessage(m_frame, WMU_FOLDER_SELECTED, WPARAM(item));
    FlushEvents();
    return item;
}

QStringList FrameWithStores::Queue(const QStringList& files)
{
    QStringList links;
    // Files chosen together must be named .ost.
    for (const QString& file : files)
        links << LinkInHost(file, QFileInfo(file).completeBaseName() + ".ost");
    const QString temp = m_dir->path() + "/temp";
    QDir().mkpath(temp);
    OnNextSelectFileWizard(*m_frame, [links, temp](CDravoSelectEDBFileDlg& page) {
        FillMultipleFiles(page, links, temp);
    });
    m_frame->OnSelectFile();
    FlushEvents();
    return links;
}

bool FrameWithStores::RunFind(std::function<void(CFindMessageDlg&)> drive, int command, QSize size)
{
    bool opened = false;
    // The lambda holds locals by reference, so it is cleared before this method returns; it
    // reports IDOK as if the dialog were accepted.
    m_frame->m_runFindDlg = [&](CFindMessageDlg& dialog) {
        opened = true;
        if (size.isValid())
            dialog.resize(size);
        dialog.OnInitDialog();
        dialog.show();
        FlushEvents();
        drive(dialog);
        dialog.close();
        return int(IDOK);
    };
    // A nonzero command goes through OnCommand; zero opens Find directly.
    if (command)
        m_frame->OnCommand(command);
    else
        m_frame->OnFindMessage();
    m_frame->m_runFindDlg = nullptr;
    return opened;
}

HTREEITEM FrameWithStores::FindItem(const CTreeCtrl& tree, HTREEITEM parent, const QString& text)
{
    return FindFolderNamed(tree, parent, text);
}

void FrameWithStores::ClickCheck(CFindMessageDlg& dialog, HTREEITEM item, bool checked)
{
    // What the tree view does for a click on the box: set the state through
    // the model it shows.
    CTreeCtrlView* view = dialog.GetTreeView();
    QAbstractItemModel* shown = view->model();
    const auto* proxy = qobject_cast<QAbstractProxyModel*>(shown);
    // IndexOf gives an index of the tree's own model, which is mapped when the view shows a proxy.
    const QModelIndex index = proxy ? proxy->mapFromSource(dialog.GetTreeCtrl().IndexOf(item))
                                    : dialog.GetTreeCtrl().IndexOf(item);
    // On failure ASSERT_TRUE returns from this function, so setData is not reached.
    ASSERT_TRUE(shown->flags(index) & Qt::ItemIsUserCheckable);
    shown->setData(index, checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
}

QStringList FrameWithStores::PreOrderTexts(const CTreeCtrl& tree)
{
    QStringList texts;
    // Held in a std::function so that the lambda can call itself.
    std::function<void(HTREEITEM)> walk = [&](HTREEITEM parent) {
        for (HTREEITEM child = tree.GetChildItem(parent); child; child = tree.GetNextSiblingItem(child)) {
            texts << tree.GetItemText(child);
            walk(child);
        }
    };
    // Starting from TVI_ROOT lists the roots too: root R with children A (child A1) and B gives R,
    // A, A1, B.
    walk(TVI_ROOT);
    return texts;
}
