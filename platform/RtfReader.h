#pragma once
// Our reader of RTF bodies. Mail RTF is often a wrapper: "\fromhtml1" carries
// the original HTML (its tags in \*\htmltag groups, RTF-only parts between
// \htmlrtf and \htmlrtf0), "\fromtext" the original plain text. Other RTF
// becomes rich text: paragraphs, bold, italic, underline, size, colour, tabs.
// Pictures, objects and every other destination are skipped.
#include <QByteArray>
#include <QString>

struct CRtfContent
{
    enum class Kind { Rich, Html, Text };
    Kind kind = Kind::Rich;
    // Html: the encapsulated HTML. Rich: the text with its formatting as
    // HTML for a rich-text view.
    QString html;
    // Text: the encapsulated plain text.
    QString text;
    // The RTF's text as an RTF viewer draws it, whatever it wraps: the
    // \htmlrtf parts kept, destinations dropped, paragraphs ending in CR LF.
    QString drawnText;
};

CRtfContent ReadRtf(const QByteArray& rtf);

// 8-bit text in a Windows code page (double-byte ones too); an unknown code
// page reads as Windows-1252.
QString CodePageToText(const QByteArray& bytes, int codePage);
