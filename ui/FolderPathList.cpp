/*
 * Keeps a two-column folder list in which each row carries a tree item handle and is drawn
 * underlined when its hidden second column holds the ".." mark. InsertRowAtTop builds each row and
 * stores the handle in column 0's user data. GetRowText, GetRowItem and GetRowFont read back by
 * row index, and an index past the rows gives an empty string, null or the widget's font.
 */
#include "ui/FolderPathList.h"

#include <QHeaderView>

namespace {

// The row's font is decided by comparing column 1's text with this exact string, so InsertRowAtTop
// and CFolderPathRow::data must use this same constant.
const QString kBoldMark = QStringLiteral("..");
const QString kColumnCaption = QStringLiteral("Folder Path");

// The row answers the font question itself, so the underline follows the
// ".." mark whatever sets it.
class CFolderPathRow : public QTreeWidgetItem
{
public:
    using QTreeWidgetItem::QTreeWidgetItem;

    QVariant data(int column, int role) const override
    {
        // Column 1 is tested whatever column is asked for, so every cell of a marked row gets the
        // underline font, the icon column included.
        if (role == Qt::FontRole && QTreeWidgetItem::data(1, Qt::DisplayRole).toString() == kBoldMark) {
            // A row that is not yet in a widget falls back to a default QFont.
            QFont font = treeWidget() ? treeWidget()->font() : QFont();
            font.setUnderline(true);
            return font;
        }
        return QTreeWidgetItem::data(column, role);
    }
};

} // namespace

CFolderPathList::CFolderPathList(QWidget* parent) : QTreeWidget(parent)
{
    setColumnCount(2);
    setHeaderLabels({kColumnCaption, kColumnCaption});
    header()->setSectionResizeMode(0, QHeaderView::Stretch);
    header()->setSectionResizeMode(1, QHeaderView::Fixed);
    // A minimum section size of 0 lets column 1 shrink to zero width, so the mark is never seen.
    // With that column fixed and no last-section stretch, column 0 takes the whole width.
    header()->setMinimumSectionSize(0);
    setColumnWidth(1, 0);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setIconSize(QSize(16, 16));
    header()->setStretchLastSection(false);
    // Grid lines, as the list draws them. A sheet that styles the items must
    // style their selection too, or the selected text takes the background's
    // colour.
    setStyleSheet(QStringLiteral("QTreeView::item { border-bottom: 1px solid #d8d8d8; border-right: 1px solid #d8d8d8; }"
                                 "QTreeView::item:selected { background: palette(highlight); "
                                 "color: palette(highlighted-text); }"));
}

void CFolderPathList::InsertRowAtTop(const QString& text, const QString& tip, const QIcon& image, HTREEITEM item,
                                     bool bold)
{
    auto* row = new CFolderPathRow(QStringList{text, bold ? kBoldMark : QString()});
    row->setToolTip(0, tip);
    row->setIcon(0, image);
    // The handle is kept as a pointer-wide integer and GetRowItem casts it back; the list neither
    // owns nor checks the item.
    row->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(item)));
    insertTopLevelItem(0, row);
}

QString CFolderPathList::GetRowText(int row, int column) const
{
    const QTreeWidgetItem* item = topLevelItem(row);
    return item ? item->text(column) : QString();
}

HTREEITEM CFolderPathList::GetRowItem(int row) const
{
    const QTreeWidgetItem* item = topLevelItem(row);
    return item ? reinterpret_cast<HTREEITEM>(item->data(0, Qt::UserRole).value<quintptr>()) : nullptr;
}

QFont CFolderPathList::GetRowFont(int row) const
{
    const QTreeWidgetItem* item = topLevelItem(row);
    // For a ".." row the override gives the underlined font. Other rows have no FontRole data, so
    // value<QFont>() yields a default-constructed QFont, not the widget's font.
    return item ? item->data(0, Qt::FontRole).value<QFont>() : font();
}
