#pragma once
// The other-items pane (lower left), below the folder tree.
#include <QWidget>

class CPellurnOtherItemView : public QWidget
{
    Q_OBJECT
public:
    explicit CPellurnOtherItemView(QWidget* parent = nullptr);
};
