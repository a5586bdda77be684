/*
 * Builds a tree view over m_tree with OK and Cancel buttons. The constructor lays out the dialog
 * and calls OnInitDialog, which fills m_tree from a COeStoreNamespace opened on the given root and
 * reports its error or warning in message boxes. OnOK maps the selected row back to its tree item
 * and stores that item's data as the folder id and its text as the name before accepting; with
 * nothing selected it shows a message and the dialog stays open.
 */
#include "ui/OeFolderDlg.h"

#include "export/OeStoreNamespace.h"
#include "platform/MessageBoxService.h"
#include "platform/widgets/TreeCtrlView.h"
#include "platform/widgets/TitleBarWidth.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

constexpr char kCaption[] = "Select Outlook Express Folder";
constexpr char kNoSelectionText[] = "Please select folder";

} // namespace

COeFolderDlg::COeFolderDlg(QWidget* parent, const QString& storeRoot) : QDialog(parent), m_strStoreRoot(storeRoot)
{
    setWindowTitle(QString::fromLatin1(kCaption));
    m_view = new CTreeCtrlView(this);
    m_view->setObjectName(QStringLiteral("1088"));
    m_view->setHeaderHidden(true);
    m_view->setRootIsDecorated(true);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("2"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_view, 1);
    layout->addLayout(buttons);
    resize(330, 360);
    connect(ok, &QPushButton::clicked, this, &COeFolderDlg::OnOK);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Filling runs inside the constructor, so any message box about the store appears before the
    // dialog itself is shown.
    OnInitDialog();
    KeepTitleWhole(*this);
}

void COeFolderDlg::OnInitDialog()
{
    // A store that cannot be opened or made leaves the tree empty, and says
    // why: there is nothing to choose, and the run never comes to tell it.
    COeStoreNamespace store;
    if (store.Initialize(&m_tree, m_strStoreRoot))
        store.FillFolderTree(0, TVI_ROOT);
    else
        AfxMessageBox(store.m_strError);
    // Its folders take messages all the same: the user is told, and chooses.
    if (!store.m_strWarning.isEmpty())
        AfxMessageBox(store.m_strWarning);
    const QIcon folder = QApplication::style()->standardIcon(QStyle::SP_DirIcon);
    // Every image index from 0 to kFolderImage finds an icon, all of them the same folder icon.
    m_view->SetTree(&m_tree, QList<QIcon>(COeStoreNamespace::kFolderImage + 1, folder));
    // The tree starts collapsed with nothing selected, so OK pressed without a click gives the
    // selection message rather than choosing a folder.
    m_view->collapseAll();
    m_view->setCurrentIndex(QModelIndex());
    m_view->clearSelection();
}

int COeFolderDlg::DoModal()
{
    return exec();
}

void COeFolderDlg::OnOK()
{
    const QModelIndexList selected = m_view->selectionModel() ? m_view->selectionModel()->selectedIndexes()
                                                               : QModelIndexList();
    HTREEITEM item = nullptr;
    if (!selected.isEmpty())
        item = m_tree.ItemFromIndex(static_cast<const QAbstractProxyModel*>(m_view->model())->mapToSource(selected.first()));
    if (!item) {
        AfxMessageBox(QString::fromLatin1(kNoSelectionText));
        return;
    }
    // The item's data is cut to 32 bits for the folder id.
    m_dwFolderId = static_cast<uint32_t>(m_tree.GetItemData(item));
    m_strFolderName = m_tree.GetItemText(item);
    accept();
}
