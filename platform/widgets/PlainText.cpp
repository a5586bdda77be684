/*
 * Makes Qt show texts literally: tool tips are escaped inside a whitespace-preserving paragraph,
 * and labels are forced to plain format.
 */
#include "platform/widgets/PlainText.h"

#include <QLabel>

QString PlainToolTip(const QString& text)
{
    if (text.isEmpty())
        return {};
    return "<p style='white-space:pre'>" + text.toHtmlEscaped() + "</p>";
}

void SetPlainText(QLabel* label, const QString& text)
{
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
}
