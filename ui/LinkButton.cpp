/*
 * Draws the button as a flat, underlined link in the palette's link colour, with a pointing-hand
 * cursor.
 */
#include "ui/LinkButton.h"

CLinkButton::CLinkButton(const QString& text, QWidget* parent) : QPushButton(text, parent)
{
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setStyleSheet("QPushButton { color: palette(link); text-decoration: underline; border: none; }");
}
