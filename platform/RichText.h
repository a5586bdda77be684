#pragma once
// The hidden rich-text control that turns RTF into plain text. It needs no
// window here: the RTF goes through our reader and the text is what a viewer
// would draw of it.
#include <QString>

class CRichText
{
public:
    // The control's RTF content (its characters are the RTF's bytes).
    void SetProperty10(const QString& rtf);
    // The text as drawn: paragraphs end in CR LF, destinations are dropped.
    QString GetText() const { return m_strText; }

private:
    QString m_strText;
};
