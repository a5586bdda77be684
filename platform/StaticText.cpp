/*
 * Each setter stores its value and emits its signal only on a change, so an unchanged status line
 * costs the label no update.
 */
#include "platform/StaticText.h"

void CStaticText::SetWindowText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    emit textChanged(m_text);
}

void CStaticText::SetTextColor(COLORREF color)
{
    if (color == m_textColor)
        return;
    m_textColor = color;
    emit styleChanged();
}

void CStaticText::SetBold(bool bold)
{
    if (bold == m_bold)
        return;
    m_bold = bold;
    emit styleChanged();
}
