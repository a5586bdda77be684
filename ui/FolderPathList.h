#pragma once
// The other-items pane's list of folders: column 0 the entry (as wide as the
// pane, so a long one is cut where it can be seen), column 1 (zero wide) ".."
// for a folder the tree shows in bold. Each row keeps its folder's tree item
// and has a tip; rows marked ".." are drawn underlined.
#include "platform/Handles.h"

#include <QTreeWidget>

class CFolderPathList : public QTreeWidget
{
    Q_OBJECT
public:
    explicit CFolderPathList(QWidget* parent = nullptr);

    // Inserts a row before the rows already there.
    void InsertRowAtTop(const QString& text, const QString& tip, const QIcon& image, HTREEITEM item, bool bold);
    int GetRowCount() const { return topLevelItemCount(); }
    QString GetRowText(int row, int column = 0) const;
    HTREEITEM GetRowItem(int row) const;
    // The font a row is drawn with: the underline font for ".." rows.
    QFont GetRowFont(int row) const;
};
