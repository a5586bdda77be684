#pragma once
// The start-up banner: one picture shown in the frame while it is being built.
// The frame squeezes it to nothing at its first size change, so it never
// takes room in the working window.
#include <QWidget>

class CBannerDlg : public QWidget
{
    Q_OBJECT
public:
    explicit CBannerDlg(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};
