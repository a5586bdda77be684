/*
 * Copies a status line's text, boldness and colour, or a bar's range and position, into a Qt
 * widget, then connects the change signals so later writes follow. The widget is the connection
 * context, so the connection ends when either side is destroyed. A null argument connects nothing.
 */
#include "platform/widgets/StatusBindings.h"

#include "platform/ProgressCtrl.h"
#include "platform/StaticText.h"

#include <QLabel>
#include <QPalette>
#include <QProgressBar>

namespace {

void ApplyStyle(const CStaticText* line, QLabel* label)
{
    QFont font = label->font();
    font.setBold(line->IsBold());
    label->setFont(font);
    // The COLORREF is split into its red, green and blue parts. WindowText is the palette colour a
    // label draws its text in.
    const COLORREF c = line->GetTextColor();
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(GetRValue(c), GetGValue(c), GetBValue(c)));
    label->setPalette(palette);
}

} // namespace

void ShowStaticTextIn(CStaticText* line, QLabel* label)
{
    if (!line || !label)
        return;
    label->setText(line->GetWindowText());
    ApplyStyle(line, label);
    QObject::connect(line, &CStaticText::textChanged, label, &QLabel::setText);
    QObject::connect(line, &CStaticText::styleChanged, label, [line, label] { ApplyStyle(line, label); });
}

void ShowProgressIn(CProgressCtrl* bar, QProgressBar* widget)
{
    if (!bar || !widget)
        return;
    // The range is set before the position, so the value falls inside the range when it is
    // applied.
    int lower = 0, upper = 0;
    bar->GetRange(lower, upper);
    widget->setRange(lower, upper);
    widget->setValue(bar->GetPos());
    QObject::connect(bar, &CProgressCtrl::rangeChanged, widget, &QProgressBar::setRange);
    QObject::connect(bar, &CProgressCtrl::posChanged, widget, &QProgressBar::setValue);
}
