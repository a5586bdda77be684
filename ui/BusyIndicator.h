#pragma once
// The small turning wheel beside the item list's caption while a folder loads.
#include <QTimer>
#include <QWidget>

class CBusyIndicator : public QWidget
{
    Q_OBJECT
public:
    explicit CBusyIndicator(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer m_timer;
    int m_step = 0;
};
