#pragma once
// A tip window that shows the whole text of a cell too small for it, or of a
// text of several lines, just below and right of the cell. It takes no input:
// clicks, double clicks and wheel turns reach the cell beneath it, and its
// owner hides it when the pointer leaves the hover rectangle or a key is typed.
// Where the window system still hands it the pointer (it opens under the
// pointer), it passes moves and clicks on to its parent itself.
#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>
#include <QWidget>

class CTitleTipWnd : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kTipOffset = 20;  // from the cell's top left corner

    // parent: the window whose cells the tip describes.
    explicit CTitleTipWnd(QWidget* parent);

    // titleRect and hoverRect in the parent's coordinates; an empty hoverRect
    // means titleRect. Invalid colours and a null font mean the defaults.
    void Show(const QRect& titleRect, const QString& text, int xOffset, const QRect& hoverRect = QRect(),
              const QFont* font = nullptr, const QColor& textColor = QColor(), const QColor& backColor = QColor());
    void Hide();
    // The parent's mouse moves: outside the hover rectangle the tip goes away.
    void OnParentMouseMove(const QPoint& parentPos);
    // Whether a point of the parent lies in the hover rectangle of the tip shown.
    bool Covers(const QPoint& parentPos) const { return isVisible() && m_hoverRect.contains(parentPos); }

    // The text as shown: one blank each side, every ';' a line break.
    static QString DisplayText(const QString& text);
    const QString& ShownText() const { return m_strText; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // Hides the tip and hands the event to the parent, at the same place.
    void PassOn(QMouseEvent* event);

    QWidget* m_pParent;
    QRect m_hoverRect;
    QString m_strText;
    QColor m_textColor;
    QColor m_backColor;
};
