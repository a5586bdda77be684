#pragma once
// A status line of the progress window as the engine writes it: a text, a
// text colour and a bold flag. A QLabel follows it through the signals.
#include "platform/ColorRef.h"

#include <QObject>
#include <QString>

class CStaticText : public QObject
{
    Q_OBJECT
public:
    explicit CStaticText(QObject* parent = nullptr) : QObject(parent) {}

    void SetWindowText(const QString& text);
    QString GetWindowText() const { return m_text; }

    void SetTextColor(COLORREF color);
    COLORREF GetTextColor() const { return m_textColor; }

    // Stands in for giving the line the bold or the regular shared font.
    void SetBold(bool bold);
    bool IsBold() const { return m_bold; }

signals:
    void textChanged(const QString& text);
    void styleChanged();

private:
    QString m_text;
    COLORREF m_textColor = RGB(0, 0, 0);
    bool m_bold = false;
};
