#pragma once
// The folder tree pane (upper left): the tree every opened store fills.
#include <QWidget>

class CPellurnFolderView : public QWidget
{
    Q_OBJECT
public:
    explicit CPellurnFolderView(QWidget* parent = nullptr);
};
