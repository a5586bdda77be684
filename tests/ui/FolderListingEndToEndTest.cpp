// The whole road from an opened store file to its listed folder: the frame
// opens sample stores through the Select File wizard, folders are clicked as
// the folder view posts them, and what the panes show is checked against the
// store engine's own listing of the same folder.
#include "UiTestSupport.h"
#include "ViewTestSupport.h"
#include "WizardTestSupport.h"

#include "HostileHeaders.h"
#include "ImagesByNameStore.h"
#include "ReferenceExport.h"
#include "StoreBuilder.h"
#include "StrictHeaderReader.h"
#include "SyntheticMailStore.h"
#include "TestMailItem.h"
#include "TestMessage.h"

#include "platform/ItemGrid.h"
#include "platform/MessageBoxService.h"
#include "platform/MailPreviewModel.h"
#include "platform/RtfReader.h"
#include "platform/PropertyGridModel.h"
#include "platform/ShownText.h"
#include "platform/TreeCtrl.h"
#include "platform/WorkFolders.h"
#include "platform/widgets/ItemGridView.h"
#include "properties/PreviewPage.h"
#include "store/OstStore.h"
#include "ui/CaptionStatic.h"
#include "ui/ContactCardView.h"
#include "ui/DravoPropSheet.h"
#include "ui/DravoSelectEDBFileDlg.h"
#include "ui/FrameGlobals.h"
#include "ui/FolderTreeView.h"
#include "ui/HistoryCombo.h"
#include "ui/FolderPathList.h"
#include "ui/OtherItemForm.h"
#include "ui/PellurnOtherItemView.h"
#include "ui/MainFrame.h"
#include "ui/PellurnFolderView.h"
#include "ui/PellurnListView.h"
#include "ui/AdvancePropertyView.h"
#include "ui/MessageBodyDlg.h"
#include "ui/PellurnMailPreviewView.h"
#include "ui/PellurnMailPreviewViewEX.h"
#include "ui/WebBrowser2.h"
#include "platform/widgets/DesktopServices.h"
#include "platform/widgets/HexView.h"
#include "store/HeapBlockMap.h"
#include "store/PropertyList.h"
#include "store/SubnodeList.h"
#include <QPlainTextEdit>
#include <QTableView>
#include <QTextDocument>
#include <QTextEdit>
#include "ui/PlannerWidget.h"
#include "ui/ProgressDlg.h"
#include "ui/ScanMode.h"
#include "ui/TasksPane.h"
#include "ui/TitleTipWnd.h"
#include "TestPaths.h"

#include <QAbstractProxyModel>
#include <QCursor>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QToolButton>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTreeWidget>
#include <QMouseEvent>
#include <QPointer>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace {

QString Fixture(const char* relative)
{
    return QFileInfo(QString(OST_FIXTURES_DIR "/") + relative).absoluteFilePath();
}

class FolderListingEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The wizard looks for the letters "OST" anywhere in the source path;
        // a scratch folder that holds them by chance would hide that.
        while (QDir(m_dir->path()).absolutePath().toUpper().contains("OST"))
            m_dir = std::make_unique<QTemporaryDir>();
        m_frame = new CMainFrame;
        m_frame->resize(1200, 800);
        m_frame->show();
        FlushEvents();
    }
    void TearDown() override { delete m_frame.data(); }

    CTreeCtrl& Tree() { return m_frame->GetFolderView()->GetTreeCtrl(); }
    CPellurnListView& List() { return *m_frame->GetListView(); }
    QString Caption() { return List().GetCaption()->Text(); }

    // Opens the file through the Select File wizard; a link in a folder named
    // "HOST" lets a .pst pass the wizard's check. Returns the file's root.
    HTREEITEM Open(const QString& file)
    {
        const QString link = m_dir->path() + "/HOST/" + QFileInfo(file).fileName();
        QDir().mkpath(QFileInfo(link).path());
        QFile::link(file, link);
        const QString temp = m_dir->path() + "/temp";
        QDir().mkpath(temp);
        OnNextSelectFileWizard(*m_frame, [link, temp](CDravoSelectEDBFileDlg& page) {
            FillSingleFile(page, link, temp);
        });
        m_frame->OnSelectFile();
        FlushEvents();
        for (HTREEITEM root = Tree().GetRootItem(); root; root = Tree().GetNextSiblingItem(root))
            if (Tree().GetItemText(root) == link)
                return root;
        return nullptr;
    }

    // The first folder of that name below parent, depth first.
    HTREEITEM FindFolder(HTREEITEM parent, const QString& name)
    {
        for (HTREEITEM child = Tree().GetChildItem(parent); child; child = Tree().GetNextSiblingItem(child)) {
            if (Tree().GetItemText(child) == name)
                return child;
            if (HTREEITEM found = FindFolder(child, name))
                return found;
        }
        return nullptr;
    }

    int FolderImage(HTREEITEM item)
    {
        int image = -1, selected = -1;
        Tree().GetItemImage(item, image, selected);
        return image;
    }

    // The store engine's listing of the folder into a grid of its own, with
    // the list's columns and no cards or planner.
    std::unique_ptr<CItemGrid> EngineListing(HTREEITEM folder)
    {
        auto grid = std::make_unique<CItemGrid>();
        const CItemGrid& shown = List().GetItemGrid();
        for (size_t c = 0; c < shown.GetColumnCount(); ++c)
            grid->InsertColumn(shown.GetColumn(c)->caption, shown.GetColumn(c)->width);
        COstStore* store = m_frame->FindFolderStore(folder);
        if (!store)
            return grid;
        CContactCardGrid* cards = std::exchange(store->m_pCardGrid, nullptr);
        CPlannerCtrl* planner = std::exchange(store->m_pPlanner, nullptr);
        CItemGrid* itemGrid = store->m_pItemGrid;
        store->LoadFolderMessages(folder, grid.get(), FolderImage(folder), 0, nullptr);
        store->m_pCardGrid = cards;
        store->m_pPlanner = planner;
        store->m_pItemGrid = itemGrid;
        return grid;
    }

    void Click(HTREEITEM folder)
    {
        PostMessage(m_frame, WMU_FOLDER_SELECTED, WPARAM(folder));
        FlushEvents();
    }

    void ExpectIdle()
    {
        EXPECT_FALSE(g_bFolderLoading);
        EXPECT_FALSE(m_frame->IsBusy());
        EXPECT_FALSE(List().IsBusy());
    }

    ScratchProfile m_profile{{"Pellurn Info 1ost", "Pellurn Info 2ost", "Pellurn Info 3ost", "Pellurn Info 4ost"}};
    CRecordingMessageBoxService m_boxes;
    std::unique_ptr<QTemporaryDir> m_dir = std::make_unique<QTemporaryDir>();
    QPointer<CMainFrame> m_frame;
};

void ExpectSameRows(const CItemGrid& shown, const CItemGrid& engine)
{
    ASSERT_EQ(shown.GetRowCount(), engine.GetRowCount());
    for (size_t i = 0; i < shown.GetRowCount(); ++i) {
        const CItemGridRow& a = *shown.GetRow(i);
        const CItemGridRow& b = *engine.GetRow(i);
        for (size_t column : {kColFrom, kColSubject, kColDateTime, kColStatus, kColFolderName})
            EXPECT_EQ(a.GetText(column), b.GetText(column)) << "row " << i << " column " << column;
        for (size_t column : {kColNid, kColBidData, kColBidSub})
            EXPECT_EQ(a.GetPayload(column), b.GetPayload(column)) << "row " << i << " column " << column;
        EXPECT_EQ(a.GetImage(kColIcon), b.GetImage(kColIcon)) << "row " << i;
    }
}

} // namespace

TEST_F(FolderListingEndToEndTest, MailFolderOfAStoreListsTheEngineRowsAndDeliversTheSelectedRow)
{
    const HTREEITEM root = Open(Fixture("pst-extractor-npm/enron.pst"));
    ASSERT_TRUE(root);
    const HTREEITEM personal = FindFolder(root, "Personal");
    ASSERT_TRUE(personal);
    const auto engine = EngineListing(personal);
    ASSERT_EQ(engine->GetRowCount(), 47u);
    EXPECT_FALSE(engine->GetRow(0)->GetText(kColFrom).isEmpty());
    EXPECT_FALSE(engine->GetRow(0)->GetText(kColDateTime).isEmpty());
    QString statusDuringLoad;
    QObject::connect(&List().GetItemGrid(), &QAbstractItemModel::rowsInserted,
                     [&] { statusDuringLoad = m_frame->GetPreviewView()->GetStatusText(); });

    Click(personal);

    EXPECT_EQ(statusDuringLoad, "Loading item(s) \n\nPlease click on item in upper pane to see it's preview.");
    EXPECT_EQ(m_frame->GetPreviewView()->GetStatusText(), "");

    ExpectSameRows(List().GetItemGrid(), *engine);
    CItemGridView* view = List().GetGridView();
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->model()->rowCount(), 47);
    EXPECT_EQ(Caption(), "Personal ( 47 )");
    EXPECT_EQ(m_frame->m_nListRowCount, 47);
    EXPECT_EQ(m_frame->m_pListedStore, m_frame->m_openStores[0]);
    EXPECT_EQ(m_frame->m_selectedItem.nid, engine->GetRow(0)->GetPayload(kColNid));
    ExpectIdle();

    // A row selected by the user names that row's message.
    for (int row : {46, 7}) {
        view->SelectRow(row);
        const CItemGridRow& expected = *engine->GetRow(size_t(row));
        EXPECT_EQ(m_frame->m_selectedItem.nid, expected.GetPayload(kColNid)) << row;
        EXPECT_EQ(m_frame->m_selectedItem.bidData, expected.GetPayload(kColBidData)) << row;
        EXPECT_EQ(m_frame->m_selectedItem.bidSub, expected.GetPayload(kColBidSub)) << row;
        EXPECT_EQ(m_frame->m_nSelectedKind, expected.GetImage(kColIcon)) << row;
        EXPECT_EQ(m_frame->m_pSelectedStore, m_frame->m_openStores[0]) << row;
        EXPECT_EQ(m_frame->m_hSelectedFolder, personal) << row;
    }
    EXPECT_TRUE(m_boxes.m_texts.isEmpty()) << m_boxes.m_texts.join('|').toStdString();
}

// Selecting a row renders its item: the header and body in the Simple View,
// one grid row per property in the Advanced Properties View, a chosen row's
// bytes in its pages; the next item's rendering removes the value files.
TEST_F(FolderListingEndToEndTest, SelectedRowIsRenderedInBothViews)
{
    const HTREEITEM root = Open(Fixture("pst-extractor-npm/enron.pst"));
    ASSERT_TRUE(root);
    const HTREEITEM personal = FindFolder(root, "Personal");
    ASSERT_TRUE(personal);
    const auto engine = EngineListing(personal);
    ASSERT_EQ(engine->GetRowCount(), 47u);
    COstStore& store = *m_frame->m_openStores[0];
    CPellurnMailPreviewView& preview = *m_frame->GetPreviewView();
    CPropertyGridModel& grid = m_frame->GetPreviewTabs()->GetPropertyView()->GetModel();

    Click(personal);  // the first row renders without a click
    for (int row : {0, 5}) {
        if (row != 0)
            List().GetGridView()->SelectRow(row);
        const CItemGridRow& expected = *engine->GetRow(size_t(row));
        EXPECT_EQ(preview.GetFromText(), expected.GetText(kColFrom).remove('\t')) << row;
        EXPECT_EQ(preview.GetSubjectText(), expected.GetText(kColSubject).remove('\t')) << row;
        EXPECT_EQ(preview.GetModel().GetDateText(), expected.GetText(kColDateTime)) << row;
        EXPECT_NE(preview.GetModel().GetBody(), CMailPreviewModel::Body::Status) << row;
        EXPECT_FALSE(preview.GetModel().IsFullPage()) << row;
        EXPECT_TRUE(preview.GetBodyDialog()->isVisible()) << row;

        // One grid row per property the engine reads, none for the delivery time.
        CSubnodeList subnodes;
        store.LoadSubnodeList(expected.GetPayload(kColBidSub), subnodes);
        CPropertyList props;
        CHeapBlockMap blockMap;
        store.ReadNodeProperties(expected.GetPayload(kColBidData), props, subnodes, blockMap);
        size_t count = 0;
        for (const CPropertyItem* item = props.head; item; item = item->next)
            count += item->PropID != 0x0E06;
        EXPECT_EQ(grid.GetRowCount(), count) << row;
        for (size_t i = 0; i < grid.GetRowCount(); ++i)
            EXPECT_FALSE(grid.GetRow(i)->at(1).startsWith("0x0E06")) << row;
    }
    // The body text shown is the message's own.
    const QString shownBody = preview.GetBodyDialog()->GetBrowser()->isVisible()
                                  ? preview.GetBodyDialog()->GetBrowser()->toPlainText()
                                  : preview.GetBodyDialog()->GetEdit()->toPlainText()
                                        + preview.GetBodyDialog()->GetRichEdit()->toPlainText();
    EXPECT_FALSE(shownBody.trimmed().isEmpty());

    // A chosen row with a value file shows its bytes in the three pages.
    m_frame->GetPreviewTabs()->setCurrentIndex(1);
    CAdvancePropertyView& advanced = *m_frame->GetPreviewTabs()->GetPropertyView();
    int chosen = -1;
    for (size_t i = 0; i < grid.GetRowCount() && chosen < 0; ++i)
        if (grid.GetRow(i)->at(1) == "0x0037001F" || grid.GetRow(i)->at(1) == "0x0037001E")
            chosen = int(i);
    ASSERT_GE(chosen, 0);
    const QString valueFile = grid.GetRow(size_t(chosen))->at(CPropertyGridModel::kPathColumn);
    ASSERT_TRUE(QFileInfo::exists(valueFile));
    advanced.GetGrid()->selectRow(chosen);
    EXPECT_FALSE(advanced.GetHexView()->GetData().isEmpty());
    const QString subject = preview.GetSubjectText().trimmed();
    EXPECT_TRUE(advanced.GetTextPage()->toPlainText().contains(subject) ||
                advanced.GetUnicodeTextPage()->toPlainText().contains(subject))
        << subject.toStdString();

    // The value file of a tag the next item lacks must not outlive its item.
    const QString stale = QFileInfo(valueFile).path() + "/0x7FFF0102";
    ASSERT_TRUE(QFile::copy(valueFile, stale));
    List().GetGridView()->SelectRow(6);
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_EQ(grid.GetLastSelectedRow(), -1);
    EXPECT_TRUE(advanced.GetHexView()->GetData().isEmpty());
    EXPECT_TRUE(m_boxes.m_texts.isEmpty()) << m_boxes.m_texts.join('|').toStdString();
}

// Nothing of the last item stays once another folder or store is listed or
// another file opens: not its header, body or properties, and not its
// attachment strip, which would still open the old mail's files.
TEST_F(FolderListingEndToEndTest, NothingOfTheLastItemSurvivesAFolderOrStoreChange)
{
    const HTREEITEM mailRoot = Open(Fixture("ruby-msg/attachAndInline.pst"));
    const HTREEITEM otherRoot = Open(Fixture("pstsdk/sample1.pst"));
    ASSERT_TRUE(mailRoot && otherRoot);
    const HTREEITEM mailFolder = FindFolder(mailRoot, QString::fromUtf8("Outlook データ ファイルのトップ"));
    const HTREEITEM emptyFolder = FindFolder(mailRoot, QString::fromUtf8("削除済みアイテム"));
    const HTREEITEM otherFolder = FindFolder(otherRoot, "Deleted Items");
    ASSERT_TRUE(mailFolder && emptyFolder && otherFolder);
    CPellurnMailPreviewView& preview = *m_frame->GetPreviewView();
    const CMailPreviewModel& model = preview.GetModel();
    CPropertyGridModel& properties = m_frame->GetPreviewTabs()->GetPropertyView()->GetModel();
    QList<QUrl> opened;
    UrlOpener() = [&opened](const QUrl& url) { opened << url; return true; };

    struct Change
    {
        const char* name;
        std::function<void()> run;
    };
    const Change changes[] = {
        {"an empty folder of the same store", [&] { Click(emptyFolder); }},
        {"a folder of another store", [&] { Click(otherFolder); }},
        {"another file opened", [&] { ASSERT_TRUE(Open(Fixture("outlook-pst-rs/Empty.pst"))); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        Click(mailFolder);
        ASSERT_FALSE(model.GetAttachmentNames().isEmpty());
        ASSERT_GT(preview.GetAttachmentList()->count(), 0);
        preview.GetAttachmentList()->setCurrentRow(0);
        ASSERT_GT(properties.GetRowCount(), 0u);
        const QString work = m_frame->GetSelectedStoreWorkFolder();
        ASSERT_FALSE(work.isEmpty());

        change.run();
        for (const QString& text : {model.GetFromText(), model.GetSubjectText(), model.GetToText(), model.GetCcText(),
                                    model.GetBccText(), model.GetDateText(), model.GetItemText(),
                                    model.GetSourceMail()})
            EXPECT_EQ(text, "");
        EXPECT_EQ(model.GetKind(), -1);
        EXPECT_TRUE(model.GetBody() == CMailPreviewModel::Body::Status || model.IsFullPage());
        EXPECT_TRUE(model.GetAttachmentRows().isEmpty());
        EXPECT_FALSE(model.HasAttachments());
        EXPECT_FALSE(preview.HasAttachmentsLine());
        EXPECT_EQ(preview.GetAttachmentList()->count(), 0);
        EXPECT_EQ(preview.GetItemTextControl()->toPlainText(), "");
        EXPECT_EQ(properties.GetRowCount(), 0u);
        EXPECT_EQ(m_frame->GetSelectedStoreWorkFolder(), "");

        // Where the strip was, a double click opens and writes nothing.
        const QStringList before = QDir(work).entryList(QDir::Files);
        preview.OpenSelected(work);
        EXPECT_EQ(QDir(work).entryList(QDir::Files), before);
    }
    UrlOpener() = nullptr;
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(m_boxes.m_texts.isEmpty()) << m_boxes.m_texts.join('|').toStdString();
}

// A file opened while a contacts folder fills the right column brings the
// preview back at once, and its root comes into view in a tree that runs past
// the bottom of the pane.
TEST_F(FolderListingEndToEndTest, FileOpenedWhileContactsAreListedShowsThePreviewAndItsRoot)
{
    const HTREEITEM big = Open(Fixture("pst-extractor-npm/mtnman1965@outlook.com.ost"));
    ASSERT_TRUE(big);
    const HTREEITEM contacts = FindFolder(big, "Contacts");
    ASSERT_TRUE(contacts);
    Click(contacts);
    ASSERT_TRUE(g_bListFullHeight);
    ASSERT_EQ(m_frame->GetSplitRight()->sizes().value(1), 0);

    const HTREEITEM added = Open(Fixture("pstsdk/sample1.pst"));
    ASSERT_TRUE(added);
    FlushEvents();
    EXPECT_FALSE(g_bListFullHeight);
    EXPECT_GT(m_frame->GetSplitRight()->sizes().value(1), 100);
    EXPECT_FALSE(m_frame->GetPreviewTabs()->visibleRegion().isEmpty());
    EXPECT_TRUE(List().GetCaption()->isVisible());
    EXPECT_EQ(Caption(), "");
    EXPECT_FALSE(List().GetCardView()->isVisible());

    CFolderTreeView* tree = m_frame->GetFolderView()->GetTreeView();
    ASSERT_GT(tree->verticalScrollBar()->maximum(), 0);
    const auto* proxy = static_cast<const QAbstractProxyModel*>(tree->model());
    const QRect root = tree->visualRect(proxy->mapFromSource(Tree().IndexOf(added)));
    EXPECT_TRUE(tree->viewport()->rect().contains(root)) << root.y() << " in " << tree->viewport()->height();

    // The next folder listed shows in half the column, as before.
    Click(FindFolder(added, "Sample1"));
    EXPECT_GT(m_frame->GetSplitRight()->sizes().value(1), 100);
    EXPECT_TRUE(Caption().startsWith("Sample1 ( ")) << Caption().toStdString();
}

// Tab and Shift+Tab go from pane to pane, never from cell to cell: from the
// item list on to the preview and back to the folder tree, through each
// button of the other-items pane and each task of the task pane, round.
TEST_F(FolderListingEndToEndTest, TabAndShiftTabMoveBetweenThePanes)
{
    const HTREEITEM root = Open(Fixture("ruby-msg/attachAndInline.pst"));
    ASSERT_TRUE(root);
    Click(FindFolder(root, QString::fromUtf8("Outlook データ ファイルのトップ")));
    m_frame->activateWindow();
    CItemGridView* grid = List().GetGridView();
    grid->setFocus();
    FlushEvents();
    ASSERT_EQ(m_frame->focusWidget(), grid);
    const QModelIndex cell = grid->currentIndex();
    auto press = [this](int key, Qt::KeyboardModifiers modifiers) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QCoreApplication::sendEvent(m_frame->focusWidget(), &event);
        FlushEvents();
        return m_frame->focusWidget();
    };
    auto paneOf = [this](QWidget* widget) -> std::string {
        const std::pair<QWidget*, const char*> panes[] = {
            {m_frame->GetFolderView(), "tree"}, {&List(), "list"}, {m_frame->GetPreviewTabs(), "preview"},
            {m_frame->GetOtherItemView(), "other items"}, {m_frame->GetTaskPane(), "tasks"}};
        for (const auto& [pane, name] : panes)
            if (widget && pane->isAncestorOf(widget))
                return name;
        return "elsewhere";
    };

    EXPECT_EQ(press(Qt::Key_Backtab, Qt::ShiftModifier), m_frame->GetFolderView()->GetTreeView());
    EXPECT_EQ(press(Qt::Key_Tab, Qt::NoModifier), grid);
    EXPECT_EQ(grid->currentIndex(), cell);
    std::vector<std::string> visited;
    for (int i = 0; i < 20 && (visited.empty() || visited.back() != "list"); ++i) {
        QWidget* focus = press(Qt::Key_Tab, Qt::NoModifier);
        visited.push_back(paneOf(focus));
        EXPECT_FALSE(focus->visibleRegion().isEmpty()) << visited.back();
    }
    ASSERT_GE(visited.size(), 5u);
    EXPECT_EQ(visited.front(), "preview");
    EXPECT_EQ(visited[1], "other items");
    EXPECT_EQ(visited[visited.size() - 3], "tasks");
    EXPECT_EQ(visited[visited.size() - 2], "tree");
    EXPECT_EQ(visited.back(), "list");
    EXPECT_TRUE(std::is_sorted(visited.begin() + 1, visited.end() - 2,
                               [](const std::string& a, const std::string& b) { return a == "other items" && b == "tasks"; }))
        << "the other-items buttons come before the tasks";
    EXPECT_EQ(grid->currentIndex(), cell);
    // Shift+Tab walks back the same way.
    EXPECT_EQ(paneOf(press(Qt::Key_Backtab, Qt::ShiftModifier)), "tree");
    EXPECT_EQ(paneOf(press(Qt::Key_Backtab, Qt::ShiftModifier)), "tasks");
}

// Contact folders fill the cards, appointment folders the grid and the planner.
struct SpecialFolderCase
{
    const char* store;
    const char* folder;
    size_t cards;
    size_t appointments;
    const char* firstCardText;  // a line of the first card
    const char* name;
};

void PrintTo(const SpecialFolderCase& c, std::ostream* os)
{
    *os << c.name;
}

class SpecialFolderTest : public FolderListingEndToEndTest, public ::testing::WithParamInterface<SpecialFolderCase>
{
};

TEST_P(SpecialFolderTest, StoreFolderFillsItsOwnPane)
{
    const SpecialFolderCase& c = GetParam();
    const HTREEITEM root = Open(Fixture(c.store));
    ASSERT_TRUE(root);
    const HTREEITEM folder = FindFolder(root, QString::fromUtf8(c.folder));
    ASSERT_TRUE(folder);

    Click(folder);

    const size_t count = c.cards + c.appointments;
    EXPECT_EQ(Caption(), QString::fromUtf8(c.folder) + QString(" ( %1 )").arg(count));
    EXPECT_EQ(size_t(List().GetCardGrid().GetCardCount()), c.cards);
    EXPECT_EQ(List().GetPlanner().GetAppointmentCount(), c.appointments);
    EXPECT_EQ(List().GetItemGrid().GetRowCount(), c.appointments);
    EXPECT_EQ(List().GetCardView()->isVisible(), c.cards > 0);
    EXPECT_EQ(List().GetPlannerView()->isVisible(), c.appointments > 0);
    if (c.cards > 0) {
        EXPECT_TRUE(List().GetCardGrid().GetCardText(0, 0).contains(QString::fromUtf8(c.firstCardText)))
            << List().GetCardGrid().GetCardText(0, 0).toStdString();
    }
    // The planner shows the folder's appointments at the times the reference
    // reader gives them.
    QStringList shown;
    for (size_t i = 0; i < c.appointments; ++i) {
        // Recovered appointments are not in the reader's export of the tree.
        if (List().GetItemGrid().GetRow(i)->GetText(8) != "Existing")
            continue;
        const CAppointment& appointment = *List().GetPlanner().GetAppointment(i);
        EXPECT_FALSE(appointment.description.isEmpty()) << i;
        shown << LocalText(appointment.start) + " - " + LocalText(appointment.end);
    }
    QStringList exported;
    if (c.appointments > 0) {
        std::vector<ReaderAppointment> reader;
        ASSERT_TRUE(ExportAppointments(Fixture(c.store), reader));
        for (const ReaderAppointment& appointment : reader)
            if (appointment.folderPath.endsWith('/' + QString::fromUtf8(c.folder)))
                exported << LocalText(appointment.start) + " - " + LocalText(appointment.end);
    }
    shown.sort();
    exported.sort();
    EXPECT_EQ(shown, exported);
    ExpectIdle();
    EXPECT_TRUE(m_boxes.m_texts.isEmpty()) << m_boxes.m_texts.join('|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Folders, SpecialFolderTest,
    ::testing::Values(SpecialFolderCase{"pst-extractor-markb/contacts.pst", "連絡先 (Contact dedicated)", 1, 0,
                                        "SURNAME : イグザンプル", "Contacts"},
                      // 11 live contacts, then 10 older copies of them that the raw
                      // search finds in stale NBT pages (listed after the live ones).
                      SpecialFolderCase{"pst-extractor-npm/mtnman1965@outlook.com.ost", "Recipient Cache", 21, 0,
                                        "EMAIL1 EMAIL ADDRESS : Git104@noreply.github.com", "RecipientCache"},
                      SpecialFolderCase{"go-pst/32-bit.pst", "Calendar", 0, 1, "", "AnsiCalendar"},
                      // 168 live holidays, then 4 deleted ones that the raw search
                      // finds in compressed blocks.
                      SpecialFolderCase{"pst-extractor-npm/mtnman1965@outlook.com.ost", "United States holidays",
                                        0, 172, "", "Holidays"}),
    [](const auto& info) { return std::string(info.param.name); });

// WCAG 2 contrast of two colours, 1 to 21.
double ContrastRatio(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& c) {
        const auto linear = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The calendar of a real store in every range: each holiday shows its day and
// time whole, on the bar colour the listing gave it, in a text colour that
// stands out against that bar.
TEST_F(FolderListingEndToEndTest, HolidayCalendarIsReadableInEveryRange)
{
    const HTREEITEM root = Open(Fixture("pst-extractor-npm/mtnman1965@outlook.com.ost"));
    ASSERT_TRUE(root);
    const HTREEITEM folder = FindFolder(root, "United States holidays");
    ASSERT_TRUE(folder);
    Click(folder);
    const CPlannerCtrl& planner = List().GetPlanner();
    // 168 holidays and 4 deleted ones that the raw search recovers.
    ASSERT_EQ(planner.GetAppointmentCount(), 172u);
    std::vector<const CAppointment*> byStart;
    for (size_t i = 0; i < planner.GetAppointmentCount(); ++i)
        byStart.push_back(planner.GetAppointment(i));
    std::stable_sort(byStart.begin(), byStart.end(),
                     [](const CAppointment* a, const CAppointment* b) { return a->start < b->start; });

    QTreeWidget* lines = List().GetPlannerView()->List();
    const QFontMetrics metrics(lines->font());
    // A line's time has the column less its indent and the text margins.
    const int textMargins = 2 * (lines->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, lines) + 1);
    for (const int range : {ID_CALENDAR_DAY, ID_CALENDAR_WEEK, ID_CALENDAR_MONTH}) {
        List().OnCommand(range);
        size_t shown = 0;
        for (int g = 0; g < lines->topLevelItemCount(); ++g) {
            const QTreeWidgetItem* group = lines->topLevelItem(g);
            for (int i = 0; i < group->childCount(); ++i, ++shown) {
                ASSERT_LT(shown, byStart.size());
                const QTreeWidgetItem* line = group->child(i);
                const CAppointment& holiday = *byStart[shown];
                const std::string what = QString("%1 %2").arg(range).arg(line->toolTip(1)).toStdString();
                EXPECT_EQ(line->text(1), holiday.description) << what;
                const COLORREF c = holiday.backColor;
                const QColor bar = line->background(1).color();
                EXPECT_EQ(bar, QColor(GetRValue(c), GetGValue(c), GetBValue(c))) << what;
                EXPECT_GE(ContrastRatio(line->foreground(1).color(), bar), 4.5) << what;
                EXPECT_LE(metrics.horizontalAdvance(line->text(0)),
                          lines->columnWidth(0) - lines->indentation() - textMargins) << what;
                EXPECT_TRUE(line->toolTip(1).contains(holiday.description)) << what;
                // Weeks and months name each holiday's day; a day group names it itself.
                const QString day = holiday.start.Format("%a %m/%d");
                if (range == ID_CALENDAR_DAY)
                    EXPECT_TRUE(group->text(0).startsWith(day)) << what;
                else
                    EXPECT_TRUE(line->text(0).startsWith(day)) << what;
            }
        }
        EXPECT_EQ(shown, 172u) << range;
    }

    // What the month view paints: the first holiday's bar in its colour.
    List().OnCommand(ID_CALENDAR_MONTH);
    QTreeWidgetItem* first = lines->topLevelItem(0)->child(0);
    lines->scrollToItem(first);
    FlushEvents();
    const QRect row = lines->visualItemRect(first);
    // The bar's right end, or the view's where the bar runs on beyond it,
    // above the text, which may reach that far.
    const int barEnd = std::min(lines->header()->sectionPosition(1) + lines->header()->sectionSize(1),
                                lines->viewport()->width());
    ASSERT_GT(barEnd - 3, lines->header()->sectionPosition(1));
    const QPoint inBar(barEnd - 3, row.top() + 1);
    const QImage painted = lines->viewport()->grab().toImage();
    EXPECT_EQ(QColor(painted.pixel(inBar)), first->background(1).color());
}

// A real store's contact cards carry the contact's "file under" name as their
// title, the one the reference reader gives.
TEST_F(FolderListingEndToEndTest, ContactCardsOfAStoreAreTitledWithTheirFileUnderNames)
{
    const QString storePath = Fixture("pst-extractor-npm/mtnman1965@outlook.com.ost");
    std::vector<ReaderItem> contacts;
    ASSERT_TRUE(ExportItems(storePath, "Contact.txt", contacts));
    QStringList expected;
    for (const ReaderItem& contact : contacts)
        if (contact.folderPath == "/Root - Mailbox/IPM_SUBTREE/Contacts")
            expected << contact.fields.value("File under");
    ASSERT_FALSE(expected.isEmpty());
    const HTREEITEM root = Open(storePath);
    ASSERT_TRUE(root);
    const HTREEITEM folder = FindFolder(root, "Contacts");
    ASSERT_TRUE(folder);

    Click(folder);

    const CContactCardGrid& cards = List().GetCardGrid();
    QStringList titles;
    for (int row = 0; row * 3 < cards.GetCardCount(); ++row)
        for (int column = 0; column < 3 && row * 3 + column < cards.GetCardCount(); ++column)
            titles << CardTitle(cards.GetCardText(size_t(row), column));
    // Older copies the raw search finds may come on top of the live cards.
    for (const QString& title : expected)
        EXPECT_TRUE(titles.removeOne(title)) << "no card titled " << title.toStdString();
}

void MoveMouse(QWidget* widget, const QPoint& pos)
{
    SendMouse(widget, QEvent::MouseMove, pos, Qt::NoButton);
}

// A double click as the window system delivers it.
void DoubleClick(QWidget* widget, const QPoint& pos)
{
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                              QEvent::MouseButtonRelease})
        SendMouse(widget, type, pos, Qt::LeftButton);
}

// The pointer over a card shows the card's whole text; the tip takes no
// input, so a double click lands on the card beneath it.
TEST_F(FolderListingEndToEndTest, TitleTipShowsAWholeCardAndLetsClicksThrough)
{
    const HTREEITEM root = Open(Fixture("pst-extractor-npm/mtnman1965@outlook.com.ost"));
    ASSERT_TRUE(root);
    const HTREEITEM folder = FindFolder(root, "Recipient Cache");
    ASSERT_TRUE(folder);
    Click(folder);
    CContactCardView* view = List().GetCardView();
    ASSERT_TRUE(view->isVisible());
    m_frame->activateWindow();
    FlushEvents();
    ASSERT_TRUE(QGuiApplication::focusWindow());

    // A card whose text has a ';' if there is one, so the line breaks show.
    QModelIndex card = view->model()->index(0, 0);
    for (int row = 0; row < view->model()->rowCount(); ++row)
        for (int column = 0; column < view->model()->columnCount(); ++column)
            if (view->model()->index(row, column).data().toString().contains(';'))
                card = view->model()->index(row, column);
    const QString text = card.data().toString();
    ASSERT_FALSE(text.isEmpty());
    view->scrollTo(card);
    const QRect cell = view->visualRect(card);
    MoveMouse(view->viewport(), cell.center());

    CTitleTipWnd& tip = view->GetTitleTip();
    ASSERT_TRUE(tip.isVisible());
    QString expected = ' ' + text + ' ';
    expected.remove('\r');
    expected.replace(';', '\n');
    EXPECT_EQ(tip.ShownText(), expected);
    // Every line fits, the last one too.
    const QFontMetrics metrics(tip.font());
    const QStringList lines = expected.split('\n');
    EXPECT_GE(tip.height(), lines.size() * metrics.lineSpacing());
    for (const QString& line : lines)
        EXPECT_GE(tip.width(), metrics.horizontalAdvance(line)) << line.toStdString();
    EXPECT_EQ(tip.pos(), view->viewport()->mapToGlobal(cell.topLeft()) + QPoint(20, 20));
    EXPECT_TRUE(tip.windowFlags() & Qt::WindowTransparentForInput);
    EXPECT_TRUE(tip.testAttribute(Qt::WA_TransparentForMouseEvents));

    // The tip opens under the pointer, so a desktop hands the pointer to it
    // and tells the view the pointer left: the tip stays while the pointer
    // is on the card, and a move over the tip beyond the card hides it.
    QCursor::setPos(view->viewport()->mapToGlobal(cell.center()));
    FlushEvents();
    ASSERT_TRUE(tip.isVisible());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(view, &leave);
    EXPECT_TRUE(tip.isVisible());
    const QPoint beyond = view->viewport()->mapToGlobal(QPoint(cell.right() + 5, cell.bottom() + 5));
    SendMouse(&tip, QEvent::MouseMove, tip.mapFromGlobal(beyond), Qt::NoButton);
    EXPECT_FALSE(tip.isVisible());
    MoveMouse(view->viewport(), cell.center());
    ASSERT_TRUE(tip.isVisible());

    // Moving within the card keeps the tip; leaving the cards hides it.
    MoveMouse(view->viewport(), cell.center() + QPoint(3, 3));
    EXPECT_TRUE(tip.isVisible());
    QList<QModelIndex> doubleClicks;
    QObject::connect(view, &QAbstractItemView::doubleClicked, view,
                     [&doubleClicks](const QModelIndex& index) { doubleClicks << index; });
    DoubleClick(view->viewport(), cell.center());
    EXPECT_EQ(doubleClicks, QList<QModelIndex>({card}));
    EXPECT_FALSE(tip.isVisible());

    // With the program in the background no tip shows: a window that had
    // the focus goes away and leaves none.
    {
        QWidget other;
        other.show();
        other.activateWindow();
        FlushEvents();
    }
    ASSERT_EQ(QGuiApplication::focusWindow(), nullptr);
    MoveMouse(view->viewport(), cell.center() + QPoint(1, 1));
    EXPECT_FALSE(tip.isVisible());
}

TEST_F(FolderListingEndToEndTest, SecondFolderClickedDuringALoadOfAnotherStoreReplacesIt)
{
    constexpr uint32_t kMessages = 3000;
    const QString big = m_dir->path() + "/big.pst";
    ASSERT_TRUE(BuildLargeFolderStore(CStoreBuilderOptions{}, kMessages).WriteToFile(big));
    const HTREEITEM bigRoot = Open(big);
    const HTREEITEM enronRoot = Open(Fixture("pst-extractor-npm/enron.pst"));
    ASSERT_TRUE(bigRoot && enronRoot);
    ASSERT_EQ(m_frame->m_openStores.size(), 2);
    const HTREEITEM inbox = FindFolder(bigRoot, "Inbox");
    const HTREEITEM personal = FindFolder(enronRoot, "Personal");
    ASSERT_TRUE(inbox && personal);
    const auto engine = EngineListing(personal);

    // The click arrives the way the folder view posts it, once the first
    // batches of the big folder have reached the view. The frame's pump runs
    // at most every few milliseconds, so on a fast machine the rest of the
    // folder could be listed before it ran: with its clock cleared, the
    // load's next poll handles the click, whatever the machine's speed.
    CItemGrid& grid = List().GetItemGrid();
    size_t shownDuringFirstLoad = 0;
    bool clicked = false;
    QObject::connect(&grid, &QAbstractItemModel::rowsInserted, [&] {
        if (g_hLoadingFolder != inbox)
            return;
        shownDuringFirstLoad = size_t(grid.rowCount());
        if (!clicked && shownDuringFirstLoad >= 60) {
            clicked = true;
            PostMessage(m_frame, WMU_FOLDER_SELECTED, WPARAM(personal));
            m_frame->m_pumpClock.invalidate();
        }
    });

    Click(inbox);

    EXPECT_TRUE(clicked);
    EXPECT_LT(shownDuringFirstLoad, size_t(kMessages));
    ExpectSameRows(grid, *engine);
    EXPECT_EQ(grid.rowCount(), 47);
    EXPECT_EQ(Caption(), "Personal ( 47 )");
    EXPECT_EQ(m_frame->m_hListedFolder, personal);
    EXPECT_EQ(m_frame->m_pListedStore, m_frame->m_openStores[1]);
    EXPECT_EQ(m_frame->m_selectedItem.nid, engine->GetRow(0)->GetPayload(kColNid));
    EXPECT_EQ(m_frame->m_pSelectedStore, m_frame->m_openStores[1]);
    ExpectIdle();

    // Clicked alone, the big folder lists in full.
    Click(inbox);
    EXPECT_EQ(grid.rowCount(), int(kMessages));
    EXPECT_EQ(Caption(), QString("Inbox ( %1 )").arg(kMessages));
    EXPECT_EQ(m_frame->m_selectedItem.nid, MessageNid(0));
    EXPECT_TRUE(m_boxes.m_texts.isEmpty()) << m_boxes.m_texts.join('|').toStdString();
}

// A folder name is the store's text: "%1" in it is shown as it is.
CStoreImage BudgetStore(const QString& sender = QStringLiteral("Finance"),
                        const QString& subject = QStringLiteral("Quarter %1"))
{
    constexpr uint32_t kRoot = 0x122;
    CStoreBuilder builder(CStoreBuilderOptions{});
    CNodeContent root;
    root.SetString(0x3001, QString(), false);
    builder.AddNode(kRoot, kRoot, root);
    CNodeContent folder;
    folder.SetString(0x3001, QStringLiteral("Budget %1"), false);
    folder.SetInt32(0x3602, 3);
    folder.SetString(0x3613, QStringLiteral("IPF.Note"), false);
    builder.AddNode(kLargeFolderNid, kRoot, folder);
    for (uint32_t i = 0; i < 3; ++i) {
        CTestMessage message;
        message.subject = subject.arg(i + 1);
        message.senderName = sender;
        builder.AddNode(MessageNid(i), kLargeFolderNid, MessageNodeContent(message, false));
    }
    return builder.Build();
}

TEST_F(FolderListingEndToEndTest, OpeningAnotherFileEmptiesTheListAndItsCaption)
{
    const QString budget = m_dir->path() + "/budget.pst";
    ASSERT_TRUE(BudgetStore().WriteToFile(budget));
    struct Shown
    {
        QString caption;
        int rows = -1;
        int cards = -1;
        size_t appointments = 1;
        bool cardsVisible = true;
        bool plannerVisible = true;
    };
    auto shownNow = [this] {
        return Shown{Caption(), List().GetItemGrid().rowCount(), List().GetCardGrid().GetCardCount(),
                     List().GetPlanner().GetAppointmentCount(), List().GetCardView()->isVisible(),
                     List().GetPlannerView()->isVisible()};
    };
    // What the list shows while the next open runs, taken at its first step.
    Shown duringOpen;
    bool taken = false;
    QObject::connect(&m_frame->GetProgressDlg()->m_stepText, &CStaticText::textChanged, [&](const QString& text) {
        if (!taken && text == "Step 1 of 6...") {
            taken = true;
            duringOpen = shownNow();
        }
    });
    auto expectEmpty = [&](const Shown& shown, const char* when) {
        EXPECT_EQ(shown.caption, "") << when;
        EXPECT_EQ(shown.rows, 0) << when;
        EXPECT_EQ(shown.cards, 0) << when;
        EXPECT_EQ(shown.appointments, 0u) << when;
        EXPECT_FALSE(shown.cardsVisible) << when;
        EXPECT_FALSE(shown.plannerVisible) << when;
    };

    const HTREEITEM contacts = Open(Fixture("pst-extractor-markb/contacts.pst"));
    ASSERT_TRUE(contacts);
    const HTREEITEM cardFolder = FindFolder(contacts, QString::fromUtf8("連絡先 (Contact dedicated)"));
    ASSERT_TRUE(cardFolder);
    Click(cardFolder);
    ASSERT_EQ(List().GetCardGrid().GetCardCount(), 1);

    // A single file chosen in the wizard.
    const HTREEITEM ansi = Open(Fixture("go-pst/32-bit.pst"));
    ASSERT_TRUE(taken);
    expectEmpty(duringOpen, "during the open of a chosen file");
    expectEmpty(shownNow(), "after the open of a chosen file");
    ASSERT_TRUE(ansi);
    const HTREEITEM calendar = FindFolder(ansi, "Calendar");
    ASSERT_TRUE(calendar);
    Click(calendar);
    ASSERT_EQ(List().GetPlanner().GetAppointmentCount(), 1u);
    ASSERT_EQ(Caption(), "Calendar ( 1 )");

    // A queued file, opened from its placeholder root.
    const QString temp = m_dir->path() + "/temp";
    const HTREEITEM queued = Tree().InsertItem(budget, 9, 9, TVI_ROOT, TVI_LAST);
    Tree().InsertItem("TO PARSE", 9, 9, queued, TVI_LAST);
    m_frame->m_queuedRoots.append(queued);
    m_frame->m_queuedWorkBases.append(temp);
    taken = false;
    Tree().DeleteItem(Tree().GetChildItem(queued));
    PostMessage(m_frame, WMU_PARSE_QUEUED, WPARAM(queued));
    FlushEvents();
    ASSERT_TRUE(taken);
    expectEmpty(duringOpen, "during the open of a queued file");
    expectEmpty(shownNow(), "after the open of a queued file");

    HTREEITEM budgetRoot = nullptr;
    for (HTREEITEM root = Tree().GetRootItem(); root; root = Tree().GetNextSiblingItem(root))
        if (Tree().GetItemText(root) == budget)
            budgetRoot = root;
    ASSERT_TRUE(budgetRoot);
    const HTREEITEM folder = FindFolder(budgetRoot, "Budget %1");
    ASSERT_TRUE(folder);
    Click(folder);
    EXPECT_EQ(List().GetItemGrid().rowCount(), 3);
    EXPECT_EQ(Caption(), "Budget %1 ( 3 )");
    ExpectIdle();
    EXPECT_TRUE(m_boxes.m_texts.isEmpty()) << m_boxes.m_texts.join('|').toStdString();
}

// Nothing of the last store stays on screen once another file opens: not its
// highlighted folder, not the last item's properties, not the other-items
// list. A failed open ends on the start page, and an empty folder listed after
// an open shows no fixed page over its header.
TEST_F(FolderListingEndToEndTest, OpeningAnotherFileLeavesNothingOfTheLastStoreShown)
{
    const HTREEITEM ansi = Open(Fixture("go-pst/32-bit.pst"));
    ASSERT_TRUE(ansi);
    const HTREEITEM calendar = FindFolder(ansi, "Calendar");
    ASSERT_TRUE(calendar);
    CFolderTreeView* treeView = m_frame->GetFolderView()->GetTreeView();
    CPropertyGridModel& grid = m_frame->GetPreviewTabs()->GetPropertyView()->GetModel();
    COtherItemForm* form = m_frame->GetOtherItemView()->GetForm();
    treeView->SelectItem(calendar);
    Click(calendar);
    form->GetKindButton(COtherItemForm::kCalendarId)->click();
    ASSERT_EQ(treeView->GetSelectedItem(), calendar);
    ASSERT_GT(grid.GetRowCount(), 0u);
    ASSERT_FALSE(form->GetList()->isHidden());

    const HTREEITEM enron = Open(Fixture("pst-extractor-npm/enron.pst"));
    ASSERT_TRUE(enron);
    EXPECT_EQ(treeView->GetSelectedItem(), nullptr);
    EXPECT_TRUE(treeView->selectionModel()->selectedIndexes().isEmpty());
    EXPECT_EQ(grid.GetRowCount(), 0u);
    EXPECT_TRUE(form->GetList()->isHidden());
    EXPECT_FALSE(form->GetNoItemText()->isHidden());

    CMailPreviewModel& preview = m_frame->GetPreviewView()->GetModel();
    ASSERT_TRUE(preview.IsFullPage());  // the open's "completed" page
    HTREEITEM empty = nullptr;
    std::function<void(HTREEITEM)> findEmpty = [&](HTREEITEM parent) {
        for (HTREEITEM child = Tree().GetChildItem(parent); child && !empty; child = Tree().GetNextSiblingItem(child)) {
            if (FolderImage(child) != kContactsFolderImage && EngineListing(child)->GetRowCount() == 0)
                empty = child;
            findEmpty(child);
        }
    };
    findEmpty(enron);
    ASSERT_TRUE(empty);
    Click(empty);
    EXPECT_FALSE(preview.IsFullPage());
    EXPECT_EQ(m_frame->GetPreviewView()->GetStatusText(), "");

    const QString text = m_dir->path() + "/HOST/notes.pst";
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.close();
    const QString work = m_dir->path() + "/work";
    QDir().mkpath(work);
    ASSERT_TRUE(RegisterOwnedWorkFolder(work));
    m_frame->OpenAndScanStore(text, work + '/', SCAN_QUICK, false, QString());
    EXPECT_EQ(m_boxes.m_texts, QStringList({"Invalid file"}));
    EXPECT_EQ(m_frame->GetPreviewView()->GetPagePath(), ":/pages/selfolder.mht");
}

// An HTML mail that names its images by their file names shows its own
// attached images there.
TEST_F(FolderListingEndToEndTest, HtmlMailShowsTheImagesItNamesByFileName)
{
    const QString path = m_dir->path() + "/images.pst";
    CImagesByNameStore images;
    ASSERT_TRUE(WriteImagesByNameStore(path, &images));
    const HTREEITEM root = Open(path);
    ASSERT_TRUE(root);
    const HTREEITEM inbox = FindFolder(root, "Inbox");
    ASSERT_TRUE(inbox);
    Click(inbox);
    ASSERT_EQ(List().GetItemGrid().rowCount(), 1);
    const CMailPreviewModel& preview = m_frame->GetPreviewView()->GetModel();
    ASSERT_EQ(preview.GetBody(), CMailPreviewModel::Body::Page);
    const CPreviewPage page = LoadPreviewFile(preview.GetPagePath());
    ASSERT_EQ(page.kind, CPreviewPage::Kind::Html);
    EXPECT_EQ(page.Resource(QUrl("welcome.png")), images.welcome);
    EXPECT_EQ(page.Resource(QUrl("images/Logo.PNG")), images.logo);
    // The body shows them: the names are not read against the page shown before.
    QTextDocument* shown = m_frame->GetPreviewView()->GetBodyDialog()->GetBrowser()->document();
    EXPECT_EQ(shown->resource(QTextDocument::ImageResource, QUrl("welcome.png")).value<QImage>(),
              QImage::fromData(images.welcome));
    EXPECT_EQ(shown->resource(QTextDocument::ImageResource, QUrl("images/Logo.PNG")).value<QImage>(),
              QImage::fromData(images.logo));
    EXPECT_TRUE(m_boxes.m_texts.isEmpty()) << m_boxes.m_texts.join('|').toStdString();
}

// An attachment of no bytes (a store keeps no data value for it) is listed
// in the preview under its name beside the other, and opens as an empty file.
TEST_F(FolderListingEndToEndTest, AnEmptyAttachmentIsListedAndOpensAsAnEmptyFile)
{
    const QString path = m_dir->path() + "/empty-attachment.pst";
    ASSERT_TRUE(WriteInboxStore(path, QStringLiteral("Empty attachment"), {MailWithAnEmptyFile()}));
    const HTREEITEM root = Open(path);
    ASSERT_TRUE(root);
    const HTREEITEM inbox = FindFolder(root, "Inbox");
    ASSERT_TRUE(inbox);
    Click(inbox);
    ASSERT_EQ(List().GetItemGrid().rowCount(), 1);
    CPellurnMailPreviewView& preview = *m_frame->GetPreviewView();
    // Last first, as the list shows them.
    ASSERT_EQ(preview.GetModel().GetAttachmentRows(), QStringList({"one.txt", "empty.txt"}));
    ASSERT_EQ(preview.GetAttachmentList()->count(), 2);

    QList<QUrl> opened;
    UrlOpener() = [&opened](const QUrl& url) { opened << url; return true; };
    const QString folder = GetOpenedFilesFolder();
    ASSERT_FALSE(folder.isEmpty());
    QStringList written;
    for (const auto& [row, name, bytes] : {std::tuple{1, QStringLiteral("empty.txt"), QByteArray("")},
                                           std::tuple{0, QStringLiteral("one.txt"), QByteArray("one\n")}}) {
        SCOPED_TRACE(name.toStdString());
        preview.GetAttachmentList()->setCurrentRow(row);
        preview.OpenSelected(folder);
        // Each open writes into a folder of its own there.
        QDirIterator files(folder, {name}, QDir::Files, QDirIterator::Subdirectories);
        ASSERT_TRUE(files.hasNext());
        written << files.next();
        EXPECT_FALSE(files.hasNext());
        QFile file(written.last());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), bytes);
    }
    UrlOpener() = nullptr;
    // Each was opened, or, where the desktop knows no program for a text
    // file, the box said so.
    if (m_boxes.m_texts.isEmpty())
        EXPECT_EQ(opened, QList<QUrl>({QUrl::fromLocalFile(written[0]), QUrl::fromLocalFile(written[1])}));
    else
        EXPECT_EQ(m_boxes.m_texts, QStringList({"No application is associated by this file",
                                                "No application is associated by this file"}));
}

// A mail whose transport headers hold a subject or a To name of 2 MB of
// encoded words that nothing closes shows its body and its attachment, which
// opens, and keeps the field whole as a strict reading gives it. GMime's
// lenient reading takes time in the square of such a field's length: about
// ten minutes for each parse of this mail.
TEST_F(FolderListingEndToEndTest, MailWithAHostileHeaderShowsAndKeepsTheField)
{
    constexpr qsizetype kFieldBytes = 2 << 20;
    const QString unclosed = QString::fromLatin1(HostileHeaderBlock(HostileHeader::UnclosedSubject, kFieldBytes))
                                 .section(QStringLiteral("Subject: "), 1)
                                 .section(QStringLiteral("\r\n"), 0, 0);
    struct Case { HostileHeader shape; const char* subject; QString strictSubject; QStringList strictTo; };
    const Case cases[] = {
        {HostileHeader::UnclosedSubject, "Unclosed subject", unclosed, {}},
        {HostileHeader::UnclosedToName, "Unclosed To name", QStringLiteral("Unclosed To name"), {unclosed}},
    };
    std::vector<CTestMailItem> items;
    for (const Case& c : cases) {
        CTestMailItem item;
        item.subject = QString::fromLatin1(c.subject);
        item.senderName = QStringLiteral("Ann Lee");
        item.senderAddress = QStringLiteral("ann@example.com");
        // An 8-bit plain body: the mail keeps the headers' own subject.
        item.body = QStringLiteral("The body of: ") + item.subject;
        item.transportHeaders = HostileHeaderBlock(c.shape, kFieldBytes);
        item.attachments.push_back(FileAttachment(QStringLiteral("note.txt"), QByteArray("note\n")));
        items.push_back(item);
    }
    const QString path = m_dir->path() + "/hostile.pst";
    ASSERT_TRUE(WriteInboxStore(path, QStringLiteral("Hostile"), items, StoreLayout::Ansi));
    const HTREEITEM root = Open(path);
    ASSERT_TRUE(root);
    const HTREEITEM inbox = FindFolder(root, "Inbox");
    ASSERT_TRUE(inbox);
    Click(inbox);
    const CItemGrid& rows = List().GetItemGrid();
    ASSERT_EQ(rows.GetRowCount(), 2u);
    CPellurnMailPreviewView& preview = *m_frame->GetPreviewView();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subject);
        int row = -1;
        for (size_t i = 0; i < rows.GetRowCount() && row < 0; ++i)
            if (rows.GetRow(i)->GetText(kColSubject) == c.subject)
                row = int(i);
        ASSERT_GE(row, 0);
        List().GetGridView()->SelectRow(row);
        ASSERT_EQ(preview.GetModel().GetBody(), CMailPreviewModel::Body::Page);
        EXPECT_EQ(preview.GetBodyDialog()->GetBrowser()->toPlainText().trimmed(),
                  QStringLiteral("The body of: ") + c.subject);
        EXPECT_EQ(preview.GetModel().GetAttachmentRows(), QStringList({"note.txt"}));
        QFile attachment(SaveEmlAttachment(preview.GetModel().GetSourceMail(), 0, m_dir->path()));
        ASSERT_TRUE(attachment.open(QIODevice::ReadOnly));
        EXPECT_EQ(attachment.readAll(), QByteArray("note\n"));
        attachment.remove();
        const CStrictHeaders strict = ReadHeadersStrictly(preview.GetModel().GetSourceMail());
        ASSERT_TRUE(strict.parsed);
        EXPECT_TRUE(strict.subject == c.strictSubject) << strict.subject.left(80).toStdString();
        EXPECT_TRUE(strict.toNames == c.strictTo) << strict.toNames.join('|').left(80).toStdString();
    }
    EXPECT_TRUE(m_boxes.m_texts.isEmpty()) << m_boxes.m_texts.join('|').toStdString();
}

// The preview header shows a sender or subject with a space for each tab; the
// grid keeps the store's text as it is.
TEST_F(FolderListingEndToEndTest, PreviewHeaderShowsTabsAsSpaces)
{
    const QString store = m_dir->path() + "/tabs.pst";
    ASSERT_TRUE(BudgetStore("Fin\tance\tteam", "Quarter\t%1\t").WriteToFile(store));
    const HTREEITEM root = Open(store);
    ASSERT_TRUE(root);
    const HTREEITEM folder = FindFolder(root, "Budget %1");
    ASSERT_TRUE(folder);

    Click(folder);

    ASSERT_EQ(List().GetItemGrid().rowCount(), 3);
    EXPECT_EQ(List().GetItemGrid().GetRow(0)->GetText(kColFrom), "Fin\tance\tteam");
    EXPECT_EQ(m_frame->GetPreviewView()->GetFromText(), "Fin ance team");
    EXPECT_EQ(List().GetItemGrid().GetRow(0)->GetText(kColSubject), "Quarter\t1\t");
    EXPECT_EQ(m_frame->GetPreviewView()->GetSubjectText(), "Quarter 1 ");
}

// A mail whose HTML comes wrapped in its RTF body and names its images by
// relative names (after a base address on a web server nobody reaches) shows
// them from its own attachments.
TEST_F(FolderListingEndToEndTest, HtmlInsideRtfShowsTheImagesItNamesFromTheMailsAttachments)
{
    const HTREEITEM root = Open(Fixture("pst2john/cyclic_cheech.pst"));
    ASSERT_TRUE(root);
    const HTREEITEM folder = FindFolder(root, "Deleted Items");
    ASSERT_TRUE(folder);
    Click(folder);
    const CItemGrid& rows = List().GetItemGrid();
    int welcome = -1;
    for (size_t i = 0; i < rows.GetRowCount() && welcome < 0; ++i)
        if (rows.GetRow(i)->GetText(kColSubject) == "Welcome to Microsoft Outlook 2000!")
            welcome = int(i);
    ASSERT_GE(welcome, 0);
    List().GetGridView()->SelectRow(welcome);

    const CMailPreviewModel& preview = m_frame->GetPreviewView()->GetModel();
    ASSERT_EQ(preview.GetBody(), CMailPreviewModel::Body::Rtf);
    ASSERT_EQ(preview.GetRtfContent().kind, CRtfContent::Kind::Html);
    const QStringList names = preview.GetAttachmentNames();
    QTextDocument* shown = m_frame->GetPreviewView()->GetBodyDialog()->GetBrowser()->document();
    const QString parts = m_dir->path() + "/parts/";
    QDir().mkpath(parts);
    for (const QString name : {"icons.gif", "yellowbg.gif", "olicon.GIF"}) {
        // The attachment list holds them last first; the mail first first.
        const int row = int(names.indexOf(name));
        ASSERT_GE(row, 0) << name.toStdString();
        QFile attachment(SaveEmlAttachment(preview.GetSourceMail(), int(names.size()) - 1 - row, parts));
        ASSERT_TRUE(attachment.open(QIODevice::ReadOnly)) << name.toStdString();
        const QImage expected = QImage::fromData(attachment.readAll());
        ASSERT_FALSE(expected.isNull()) << name.toStdString();
        EXPECT_EQ(shown->resource(QTextDocument::ImageResource, QUrl(name)).value<QImage>(), expected)
            << name.toStdString();
    }
    EXPECT_TRUE(m_boxes.m_texts.isEmpty()) << m_boxes.m_texts.join('|').toStdString();
}

// An appointment whose body holds only a control character before its end
// (01 00 00 00 in the store) has no body: nothing is drawn for it.
TEST_F(FolderListingEndToEndTest, AppointmentWithOnlyAControlCharacterAsBodyShowsAnEmptyBody)
{
    const HTREEITEM root = Open(Fixture("pst-extractor-npm/mtnman1965@outlook.com.ost"));
    ASSERT_TRUE(root);
    const HTREEITEM folder = FindFolder(root, "Calendar");
    ASSERT_TRUE(folder);
    Click(folder);
    const CItemGrid& rows = List().GetItemGrid();
    int lunch = -1;
    for (size_t i = 0; i < rows.GetRowCount() && lunch < 0; ++i)
        if (rows.GetRow(i)->GetText(kColSubject) == "get lunch")
            lunch = int(i);
    ASSERT_GE(lunch, 0);
    List().GetGridView()->SelectRow(lunch);

    CPellurnMailPreviewView& preview = *m_frame->GetPreviewView();
    EXPECT_TRUE(preview.GetModel().GetItemText().contains("START TIME"));
    ASSERT_EQ(preview.GetModel().GetBody(), CMailPreviewModel::Body::Page);
    CWebBrowser2* body = preview.GetBodyDialog()->GetBrowser();
    EXPECT_TRUE(body->isVisible());
    EXPECT_EQ(body->toPlainText(), "");
}

// The standard folder names of a store are read whole in the folder pane as
// the store opens, however deep they sit.
TEST_F(FolderListingEndToEndTest, StandardFolderNamesFitThePaneAsAStoreOpens)
{
    struct Case { const char* store; std::vector<const char*> names; };
    const Case cases[] = {
        {"pst-extractor-npm/mtnman1965@outlook.com.ost",
         {"Deleted Items", "United States holidays", "Recipient Cache", "Conversation Action Settings",
          "Organizational Contacts"}},
        {"pst2john/cyclic_cheech.pst", {"Top of Personal Folders", "Deleted Items"}},
    };
    // A window as wide as the smallest screens in use.
    m_frame->resize(1280, 800);
    FlushEvents();
    CFolderTreeView* view = m_frame->GetFolderView()->GetTreeView();
    const auto* proxy = static_cast<const QAbstractProxyModel*>(view->model());
    for (const Case& c : cases) {
        const HTREEITEM root = Open(Fixture(c.store));
        ASSERT_TRUE(root) << c.store;
        FlushEvents();
        for (const char* name : c.names) {
            const HTREEITEM folder = FindFolder(root, name);
            ASSERT_TRUE(folder) << name;
            const QModelIndex index = proxy->mapFromSource(Tree().IndexOf(folder));
            ASSERT_TRUE(view->visualRect(index).isValid()) << c.store << " " << name;
            EXPECT_FALSE(view->IsNameCut(index)) << c.store << " " << name;
        }
    }
}

// An attachment opened with a double click is handed to the desktop as a
// file of the opened-files folder, which outlives the item: showing another
// item wipes the store's work folder, not the file the viewer may still be
// loading. Opened again, it gets a copy of its own beside the first.
TEST_F(FolderListingEndToEndTest, AnOpenedAttachmentOutlivesItsItem)
{
    const HTREEITEM root = Open(Fixture("libyal-testdata/outlook.pst"));
    ASSERT_TRUE(root);
    const HTREEITEM inbox = FindFolder(root, "Inbox");
    const HTREEITEM other = FindFolder(root, "Recovered_Group2");
    ASSERT_TRUE(inbox && other);
    Click(inbox);
    ASSERT_GT(List().GetItemGrid().GetRowCount(), 0u);
    List().GetGridView()->SelectRow(0);
    FlushEvents();
    CPellurnMailPreviewView& preview = *m_frame->GetPreviewView();
    QListWidget* strip = preview.GetAttachmentList();
    ASSERT_GT(strip->count(), 0);
    const QString work = m_frame->GetSelectedStoreWorkFolder();
    ASSERT_FALSE(work.isEmpty());

    // What the viewer was given, read as it was given.
    QStringList paths;
    QList<QByteArray> bytes;
    UrlOpener() = [&](const QUrl& url) {
        paths << url.toLocalFile();
        QFile file(paths.last());
        bytes << (file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
        return true;
    };
    const QPoint at = strip->visualItemRect(strip->item(0)).center();
    DoubleClick(strip->viewport(), at);
    DoubleClick(strip->viewport(), at);
    UrlOpener() = nullptr;
    ASSERT_EQ(paths.size(), 2);
    EXPECT_NE(paths[0], paths[1]);
    EXPECT_FALSE(bytes[0].isEmpty());
    EXPECT_EQ(bytes[1], bytes[0]);
    const QString opened = GetOpenedFilesFolder();
    ASSERT_FALSE(opened.isEmpty());
    for (const QString& path : paths) {
        EXPECT_TRUE(path.startsWith(opened)) << path.toStdString();
        EXPECT_FALSE(path.startsWith(work)) << path.toStdString();
        EXPECT_EQ(QFileInfo(path).fileName(), strip->item(0)->text());
    }

    Click(other);
    ASSERT_GT(List().GetItemGrid().GetRowCount(), 0u);
    List().GetGridView()->SelectRow(0);
    FlushEvents();
    for (qsizetype i = 0; i < paths.size(); ++i) {
        QFile file(paths[i]);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << paths[i].toStdString();
        EXPECT_EQ(file.readAll(), bytes[i]);
    }
    EXPECT_TRUE(m_boxes.m_texts.isEmpty()) << m_boxes.m_texts.join('|').toStdString();
}

namespace {

// What Python's email package reads from a mail file: an independent
// reading of the item's mail the preview was made from.
QJsonObject ReadMailWithPython(const QString& path)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(OST_SOURCE_DIR "/tests/export/read_eml.py"), path});
    python.waitForFinished(-1);
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object().value(path).toObject();
}

// The one file written below folder, read.
QByteArray OnlyFileBelow(const QString& folder, QString* name)
{
    QDirIterator files(folder, QDir::Files, QDirIterator::Subdirectories);
    if (!files.hasNext())
        return "(none)";
    QFile file(files.next());
    *name = files.fileName();
    if (files.hasNext())
        return "(more than one)";
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

} // namespace

// Items of a crafted store each with one field far longer than a widget
// needs (an attachment name, a subject of one line that the transport
// headers hold too, a plain and an HTML body, a recipient list): every
// widget of the item list, the preview and the advanced view is given a
// bounded part of it, a line's or a page's worth, with a mark that more
// follows. The item's mail keeps the whole field (as Python's email package
// reads it), the hex page the property's bytes, and the attachment opens
// whole by its place in the mail, under a name a file system takes.
TEST_F(FolderListingEndToEndTest, LongFieldsReachTheWidgetsInPartAndTheMailWhole)
{
    const QString longName = QString(100'000, QLatin1Char('n')) + QStringLiteral(".txt");
    const QByteArray headers = HostileHeaderBlock(HostileHeader::UnbrokenSubject, 300'000);
    const QString longSubject = QString::fromLatin1(headers).section(QStringLiteral("Subject: "), 1).section(QStringLiteral("\r\n"), 0, 0);
    const QString body = QStringLiteral("A line of a long body.\r\n").repeated(50'000);
    QByteArray html = "<html><body>\r\n";
    while (html.size() < 5'000'000)
        html += "<p>A paragraph of a long page.</p>\r\n";
    html += "</body></html>\r\n";
    constexpr int kRecipients = 20'000;

    enum Shape { AttachmentName, Subject, PlainBody, HtmlBody, Recipients };
    const char* const senders[] = {"Attachment name", "Subject", "Plain body", "HTML body", "Recipients"};
    std::vector<CTestMailItem> items;
    for (int shape = AttachmentName; shape <= Recipients; ++shape) {
        CTestMailItem item;
        item.subject = QStringLiteral("An item");
        item.senderName = QString::fromLatin1(senders[shape]);
        item.senderAddress = QStringLiteral("sender@example.com");
        item.body = QStringLiteral("A short body.\r\n");
        item.recipients.push_back({QStringLiteral("Bob"), QStringLiteral("bob@example.com")});
        switch (shape) {
        case AttachmentName:
            item.attachments = {FileAttachment(longName, "long\n"), FileAttachment(QStringLiteral("note.txt"), "note\n")};
            break;
        case Subject:
            item.subject = longSubject;
            item.transportHeaders = headers;
            break;
        case PlainBody: item.body = body; break;
        case HtmlBody: item.html = html; break;
        case Recipients:
            for (int i = 0; i < kRecipients; ++i)
                item.recipients.push_back({QStringLiteral("Reader %1").arg(i), QStringLiteral("reader%1@example.com").arg(i)});
            break;
        }
        items.push_back(item);
    }
    const QString path = m_dir->path() + "/long-fields.pst";
    ASSERT_TRUE(WriteInboxStore(path, QStringLiteral("Long fields"), items));
    const HTREEITEM root = Open(path);
    ASSERT_TRUE(root);
    const HTREEITEM inbox = FindFolder(root, "Inbox");
    ASSERT_TRUE(inbox);
    Click(inbox);
    const CItemGrid& rows = List().GetItemGrid();
    ASSERT_EQ(rows.GetRowCount(), items.size());
    CPellurnMailPreviewView& preview = *m_frame->GetPreviewView();
    const CMailPreviewModel& model = preview.GetModel();
    CAdvancePropertyView& advanced = *m_frame->GetPreviewTabs()->GetPropertyView();
    const QString note = QStringLiteral("\n\n[Only the first %1 characters are shown. %2]");
    const qsizetype pageMost = kShownPageLength + kShownPageLength / kShownPageLineLength + note.size() + 100;

    for (int shape = AttachmentName; shape <= Recipients; ++shape) {
        SCOPED_TRACE(senders[shape]);
        int row = -1;
        for (size_t i = 0; i < rows.GetRowCount() && row < 0; ++i)
            if (rows.GetRow(i)->GetText(kColFrom).startsWith(QLatin1String(senders[shape])))
                row = int(i);
        ASSERT_GE(row, 0);
        List().GetGridView()->SelectRow(row);
        FlushEvents();

        // What each widget is given.
        const QString more = QStringLiteral(" (%1 recipients)").arg(kRecipients + 1);
        for (const QString& line : {model.GetFromText(), model.GetSubjectText(), model.GetDateText(), model.GetToText(),
                                    model.GetCcText(), model.GetBccText()})
            EXPECT_LE(line.size(), kShownLineLength + 1 + more.size());
        QListWidget* strip = preview.GetAttachmentList();
        for (int i = 0; i < strip->count(); ++i)
            EXPECT_LE(strip->item(i)->text().size(), kShownLineLength + 1);
        CMessageBodyDlg& bodyPage = *preview.GetBodyDialog();
        const QString shownBody = bodyPage.GetBrowser()->isVisible() ? bodyPage.GetBrowser()->toPlainText()
                                                                     : bodyPage.GetEdit()->toPlainText();
        EXPECT_LE(shownBody.size(), pageMost);
        QAbstractItemModel* grid = advanced.GetGrid()->model();
        int headersRow = -1;
        for (int i = 0; i < grid->rowCount(); ++i) {
            EXPECT_LE(grid->index(i, 3).data().toString().size(), kShownLineLength + 1) << i;
            if (grid->index(i, 1).data().toString() == QLatin1String("0x007D001F"))
                headersRow = i;
        }
        const QJsonObject mail = ReadMailWithPython(model.GetSourceMail());
        ASSERT_FALSE(mail.isEmpty());
        const QJsonArray parts = mail.value("parts").toArray();

        switch (shape) {
        case AttachmentName: {
            ASSERT_EQ(strip->count(), 2);
            EXPECT_EQ(strip->item(0)->text(), QStringLiteral("note.txt"));
            EXPECT_EQ(strip->item(1)->text(), longName.left(kShownLineLength) + kMoreMark);
            QStringList names;
            for (const QJsonValue part : parts)
                names << part.toObject().value("filename").toString();
            EXPECT_TRUE(names.contains(longName));
            for (const auto& [listRow, bytes] : {std::pair{0, QByteArray("note\n")}, std::pair{1, QByteArray("long\n")}}) {
                QTemporaryDir opened;
                QList<QUrl> handed;
                UrlOpener() = [&handed](const QUrl& url) { handed << url; return true; };
                strip->setCurrentRow(listRow);
                preview.OpenSelected(opened.path());
                UrlOpener() = nullptr;
                QString name;
                EXPECT_EQ(OnlyFileBelow(opened.path(), &name), bytes) << listRow;
                if (listRow == 0)
                    EXPECT_EQ(name, QStringLiteral("note.txt"));
                else
                    EXPECT_EQ(name, longName.left(251) + QStringLiteral(".txt"));
            }
            m_boxes.m_texts.removeAll(QStringLiteral("No application is associated by this file"));
            break;
        }
        case Subject: {
            EXPECT_EQ(mail.value("subject").toString(), longSubject);
            // The subject lies in a subnode, which a listing reads only the start of.
            const QString shownSubject = longSubject.left(kShownLineLength) + kMoreMark;
            EXPECT_EQ(rows.GetRow(size_t(row))->GetText(kColSubject), shownSubject);
            EXPECT_EQ(model.GetSubjectText(), shownSubject);
            int subjectRow = -1;
            for (int i = 0; i < grid->rowCount(); ++i)
                if (grid->index(i, 1).data().toString() == QLatin1String("0x0037001F"))
                    subjectRow = i;
            ASSERT_GE(subjectRow, 0);
            EXPECT_EQ(grid->index(subjectRow, 3).data().toString(), longSubject.left(kShownLineLength) + kMoreMark);
            ASSERT_GE(headersRow, 0);
            advanced.GetGrid()->selectRow(headersRow);
            const QString stored = QString::fromLatin1(headers);
            EXPECT_EQ(advanced.GetHexView()->GetData(),
                      QByteArray(reinterpret_cast<const char*>(stored.utf16()), 2 * stored.size()));
            const QString unicodePage = advanced.GetUnicodeTextPage()->toPlainText();
            EXPECT_LE(unicodePage.size(), pageMost);
            EXPECT_TRUE(unicodePage.endsWith(note.arg(kShownPageLength).arg("The Hex Preview shows the value's bytes.")));
            EXPECT_LE(advanced.GetTextPage()->toPlainText().size(), pageMost);
            break;
        }
        case PlainBody:
        case HtmlBody: {
            EXPECT_TRUE(shownBody.endsWith(note.arg(kShownPageLength).arg("Save the item to see all of it.")))
                << shownBody.right(200).toStdString();
            const QString part = parts.at(0).toObject().value("text").toString();
            if (shape == PlainBody)
                EXPECT_EQ(part, body);
            else
                EXPECT_EQ(part.toUtf8(), html);
            break;
        }
        case Recipients: {
            // Every recipient is counted on the line.
            const QString to = model.GetToText();
            const qsizetype mark = to.indexOf(kMoreMark);
            ASSERT_GT(mark, 0);
            EXPECT_EQ(to.mid(mark + 1), QStringLiteral(" (%1 recipients)").arg(kRecipients + 1));
            // The line as drawn keeps the count in view.
            const QString drawn = CPellurnMailPreviewView::FitHeaderLine(preview.fontMetrics(), to, 400);
            EXPECT_TRUE(drawn.startsWith(QLatin1String("Bob<")) && drawn.endsWith(to.mid(mark)))
                << drawn.toStdString();
            EXPECT_LE(preview.fontMetrics().horizontalAdvance(drawn), 400);
            break;
        }
        }
    }
    EXPECT_TRUE(m_boxes.m_texts.isEmpty()) << m_boxes.m_texts.join('|').toStdString();
}
