/*
 * Builds the other-items pane: a row of kind buttons and a pane toggle above a folder list, which
 * shares its area with a "No item to display" label. A kind button walks every store in the tree
 * given by SetFolderView and lists each folder whose tree image matches that kind, then calls the
 * expand sizer. The tree's reset and removal signals clear or prune the list, so entries whose
 * tree items are gone are dropped. A list click selects the folder's tree item and posts
 * WMU_FOLDER_SELECTED. While the folder view is not ready, the viewport filter keeps mouse presses
 * from the list.
 */
#include "ui/OtherItemForm.h"

#include "ui/FolderPathList.h"
#include "ui/FolderTreeView.h"
#include "ui/FrameTexts.h"
#include "ui/ListImages.h"
#include "ui/PellurnFolderView.h"

#include "platform/MessageBoxService.h"
#include "platform/TreeCtrl.h"
#include "platform/WindowMessages.h"

#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

#include <utility>

namespace {

constexpr int kButtonRowHeight = 35;
constexpr int kButtonSize = 28;
constexpr int kButtonGap = 4;

// id becomes the button's object name. itemImage indexes BuildItemImageList, while folderImage is
// compared with each tree item's image. The two indexes refer to different lists, so they differ
// per kind.
struct KindButton
{
    int id;
    int itemImage;   // the item list's image of this kind
    int folderImage; // the folder tree's image looked for
    const char* tooltip;
};

// In the row's order, left to right.
constexpr KindButton kKindButtons[] = {
    {COtherItemForm::kCalendarId, 10, 1, "Calendar"},
    {COtherItemForm::kContactsId, 11, 11, "Contacts"},
    {COtherItemForm::kTaskId, 9, 8, "Task"},
    {COtherItemForm::kJournalId, 8, 4, "Journal"},
    {COtherItemForm::kNotesId, 12, 5, "Notes"},
};

// Draws a 16 x 16 filled triangle, pointing up or down, on a transparent pixmap.
QIcon PaneArrow(bool up)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(40, 80, 200));
    painter.drawPolygon(up ? QPolygonF({{3, 11}, {13, 11}, {8, 4}}) : QPolygonF({{3, 5}, {13, 5}, {8, 12}}));
    painter.end();
    return QIcon(pixmap);
}

} // namespace

COtherItemForm::COtherItemForm(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("OtherItemForm"));
    m_folderImages = BuildFolderImageList();
    m_iconUp = PaneArrow(true);
    m_iconDown = PaneArrow(false);
    const QList<QIcon> itemImages = BuildItemImageList();

    // The buttons are placed by hand: x runs 4, 36, 68, 100, 132 and ends at 164, so the pane
    // button sits at 168. Each button is centred in the 35-pixel row at y = 3.
    int x = kButtonGap;
    for (const KindButton& kind : kKindButtons) {
        auto* button = new QToolButton(this);
        // GetKindButton finds a button by this number.
        button->setObjectName(QString::number(kind.id));
        button->setIcon(itemImages.value(kind.itemImage));
        button->setToolTip(QString::fromLatin1(kind.tooltip));
        button->setAutoRaise(true);
        button->setGeometry(x, (kButtonRowHeight - kButtonSize) / 2, kButtonSize, kButtonSize);
        x += kButtonSize + kButtonGap;
        const int image = kind.folderImage;
        // The folder image is captured by value, so each button keeps its own kind.
        connect(button, &QToolButton::clicked, this, [this, image] { OnKindButton(image); });
        m_kindButtons << button;
    }
    m_btnPane = new QToolButton(this);
    m_btnPane->setObjectName(QString::number(kPaneButtonId));
    m_btnPane->setIcon(m_iconUp);
    m_btnPane->setToolTip(QStringLiteral("Up"));
    m_btnPane->setAutoRaise(true);
    m_btnPane->setGeometry(x + kButtonGap, (kButtonRowHeight - kButtonSize) / 2, kButtonSize, kButtonSize);
    connect(m_btnPane, &QToolButton::clicked, this, &COtherItemForm::OnPaneButton);

    m_noItemText = new QLabel(QString::fromLatin1(kNoItemToDisplay), this);
    m_noItemText->setObjectName(QString::number(kNoItemTextId));
    m_noItemText->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_list = new CFolderPathList(this);
    m_list->setObjectName(QString::number(kListId));
    connect(m_list, &QTreeWidget::itemClicked, this, [this] { OnListClick(); });
    m_listViewport = m_list->viewport();
    m_listViewport->installEventFilter(this);
    // Starts on the label, since nothing is listed yet.
    ShowList(false);
}

// The list moves its highlight as a button goes down. While the tree is not
// ready no press reaches it, so a refused click leaves the highlight on the
// entry it was on; the release only tells the user to wait.
bool COtherItemForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_listViewport)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // A press is refused only when a folder view is set and is not ready. With no view
        // attached, presses reach the list.
        m_bPressRefused = m_pFolderView && !m_pFolderView->m_bReady;
        return m_bPressRefused;
    case QEvent::MouseButtonRelease: {
        // Each release takes the flag its press left and clears it for the next press.
        const bool pressRefused = std::exchange(m_bPressRefused, false);
        const bool ready = !m_pFolderView || m_pFolderView->m_bReady;
        // Once ready, a release is still swallowed if its press was refused, for example a press
        // while busy followed by a release after the view became ready.
        if (ready)
            return pressRefused;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // The wait message appears only for a left-button release over an entry. Releases over
        // empty space are swallowed without it.
        if (mouse->button() == Qt::LeftButton && m_list->itemAt(mouse->position().toPoint()))
            AfxRunMessageBox(kWaitCurrentProcess);
        return true;
    }
    default:
        return false;
    }
}

void COtherItemForm::SetFolderView(CPellurnFolderView* view, QObject* messageTarget)
{
    // Drops the old tree's connections so its signals no longer reach this form. A null view
    // leaves the form detached.
    if (m_pTree)
        disconnect(m_pTree, nullptr, this, nullptr);
    m_pFolderView = view;
    m_pTree = view ? &view->GetTreeCtrl() : nullptr;
    m_pMessageTarget = messageTarget;
    if (!m_pTree)
        return;
    // A reset tree (a snapshot loaded) or a removed store root leaves none of
    // the listed folders worth keeping; deeper removals drop their own rows.
    connect(m_pTree, &QAbstractItemModel::modelAboutToBeReset, this, &COtherItemForm::ClearList);
    connect(m_pTree, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this](const QModelIndex& parent) {
        if (!parent.isValid())
            ClearList();
    });
    connect(m_pTree, &QAbstractItemModel::rowsRemoved, this, &COtherItemForm::DropGoneRows);
}

void COtherItemForm::SetPaneSizers(std::function<void()> expand, std::function<void()> collapse)
{
    m_expand = std::move(expand);
    m_collapse = std::move(collapse);
}

QToolButton* COtherItemForm::GetKindButton(int id) const
{
    for (QToolButton* button : m_kindButtons)
        if (button->objectName() == QString::number(id))
            return button;
    return nullptr;
}

void COtherItemForm::resizeEvent(QResizeEvent*)
{
    // The area below the button row. For a form shorter than 35 pixels it gets zero height instead
    // of a negative one.
    const QRect area(0, kButtonRowHeight, width(), qMax(0, height() - kButtonRowHeight));
    m_list->setGeometry(area);
    m_noItemText->setGeometry(area);
}

void COtherItemForm::ShowList(bool show)
{
    m_list->setVisible(show);
    m_noItemText->setVisible(!show);
}

void COtherItemForm::ClearList()
{
    m_list->clear();
    ShowList(false);
}

void COtherItemForm::DropGoneRows()
{
    // Walks backwards so that removing a row does not shift rows not yet checked. With no tree
    // attached, every row is removed.
    for (int row = m_list->GetRowCount() - 1; row >= 0; --row)
        if (!m_pTree || !m_pTree->IsValidItem(m_list->GetRowItem(row)))
            delete m_list->takeTopLevelItem(row);
    if (m_list->GetRowCount() == 0)
        ShowList(false);
}

QString COtherItemForm::FolderPath(const CTreeCtrl& tree, HTREEITEM item)
{
    QString path;
    // Climbing stops at the store root, which has no parent, so the root's text is left out. For
    // Root > Inbox > Sub, the loop gives "Sub\", then "Inbox\Sub\". A store root alone gives an
    // empty path.
    for (HTREEITEM at = item; at && tree.GetParentItem(at); at = tree.GetParentItem(at))
        path.prepend(tree.GetItemText(at) + QLatin1Char('\\'));
    return path;
}

namespace {

// Climbs to the topmost ancestor. A null item gives null.
HTREEITEM StoreRootOf(const CTreeCtrl& tree, HTREEITEM item)
{
    HTREEITEM root = item;
    while (root && tree.GetParentItem(root))
        root = tree.GetParentItem(root);
    return root;
}

} // namespace

QString COtherItemForm::FolderEntry(const CTreeCtrl& tree, HTREEITEM item)
{
    // For an item "Calendar" under a root whose text is "/data/a.ost", the entry reads "Calendar
    // (a.ost)".
    const QString store = QFileInfo(tree.GetItemText(StoreRootOf(tree, item))).fileName();
    return tree.GetItemText(item) + QStringLiteral(" (") + store + QLatin1Char(')');
}

QString COtherItemForm::FolderEntryTip(const CTreeCtrl& tree, HTREEITEM item)
{
    return tree.GetItemText(StoreRootOf(tree, item)) + QLatin1Char('\n') + FolderPath(tree, item);
}

// Depth first, through every child, including matching ones. Each match is inserted at the top, so
// folders visited later appear above earlier ones. The row is bold when the tree item has
// TVIS_BOLD.
void COtherItemForm::Collect(HTREEITEM parent, int imageIndex)
{
    for (HTREEITEM child = m_pTree->GetChildItem(parent); child; child = m_pTree->GetNextSiblingItem(child)) {
        int image = -1;
        int selected = -1;
        m_pTree->GetItemImage(child, image, selected);
        if (image == imageIndex)
            m_list->InsertRowAtTop(FolderEntry(*m_pTree, child), FolderEntryTip(*m_pTree, child),
                                   m_folderImages.value(imageIndex), child,
                                   (m_pTree->GetItemState(child, TVIS_BOLD) & TVIS_BOLD) != 0);
        Collect(child, imageIndex);
    }
}

// The list is cleared on every click. If there is no tree or nothing matches, the label shows
// again. The expand sizer runs either way.
void COtherItemForm::OnKindButton(int imageIndex)
{
    m_list->clear();
    if (m_pTree) {
        ShowList(true);
        for (HTREEITEM top = m_pTree->GetChildItem(TVI_ROOT); top; top = m_pTree->GetNextSiblingItem(top))
            Collect(top, imageIndex);
    }
    if (m_list->GetRowCount() == 0)
        ShowList(false);
    if (m_expand)
        m_expand();
}

void COtherItemForm::OnPaneButton()
{
    // Expanded shows the down arrow, and collapsed shows the up arrow.
    m_bPaneExpanded = !m_bPaneExpanded;
    if (m_bPaneExpanded) {
        if (m_expand)
            m_expand();
        m_btnPane->setIcon(m_iconDown);
        m_btnPane->setToolTip(QStringLiteral("Down"));
    } else {
        if (m_collapse)
            m_collapse();
        m_btnPane->setIcon(m_iconUp);
        m_btnPane->setToolTip(QStringLiteral("Up"));
    }
}

void COtherItemForm::OnListClick()
{
    const QTreeWidgetItem* current = m_list->currentItem();
    if (!current || !m_pTree || !m_pFolderView)
        return;
    // The const_cast is there because indexOfTopLevelItem takes a non-const item. The row index
    // then gives back the stored tree item.
    const HTREEITEM item = m_list->GetRowItem(m_list->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(current)));
    // A row whose tree item has been removed is ignored. This check comes before the ready check,
    // so a gone folder never shows the wait message.
    if (!m_pTree->IsValidItem(item))
        return;
    // As a tree click: nothing starts inside an open, a scan or a render.
    if (!m_pFolderView->m_bReady) {
        AfxRunMessageBox(kWaitCurrentProcess);
        return;
    }
    m_pFolderView->GetTreeView()->SelectItem(item);
    // Posted to the form's top-level window when the frame gave no target.
    PostMessage(m_pMessageTarget ? m_pMessageTarget : window(), WMU_FOLDER_SELECTED, WPARAM(item));
}
