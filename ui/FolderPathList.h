#pragma once
// The other-items pane's list of folder paths: column 0 the path, column 1
// (zero wide) ".." for a folder the tree shows in bold. Each row keeps its
// folder's tree item; rows marked ".." are drawn underlined.
#include "platform/Handles.h"

#include <QTreeWidget>

class CFolderPathList : public QTreeWidget
{
    Q_OBJECT
public:
    explicit CFolderPathList(QWidget* parent = nullptr);

    // Inserts a row before the rows already there.
    void InsertRowAtTop(const QString& path, const QIcon& image, HTREEITEM item, bool bold);
    int GetRowCount() const { return topLevelItemCount(); }
    QString GetRowText(int row, int column = 0) const;
    HTREEITEM GetRowItem(int row) const;
    // The font a row is drawn with: the underline font for ".." rows.
    QFont GetRowFont(int row) const;
};
