#pragma once
// The item list pane (upper right): item grid, contact cards and planner.
#include <QWidget>

class CPellurnListView : public QWidget
{
    Q_OBJECT
public:
    explicit CPellurnListView(QWidget* parent = nullptr);
};
