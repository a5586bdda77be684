#pragma once
// The engine's output formats for one item. Every value taken from the item
// is data: escaped in HTML and RTF, encoded in MIME headers.
#include "engine/EngineItem.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// The header block of the text formats: (label, value) pairs, in order.
QList<QPair<QString, QString>> ItemHeaderFields(const CEngineItem& item);

// The body as plain text: the text body, else the HTML body's text.
QString ItemPlainBody(const CEngineItem& item);
QString HtmlToPlainText(const QString& html);
QString EscapeHtml(const QString& text);

// UTF-8 text: the header block, a blank line, the body.
QByteArray FormatItemText(const CEngineItem& item);
// A UTF-8 HTML page: the header block, then the body; cid: images become
// data: URLs when inlineImages is set, else stay cid: references (MHT).
QByteArray FormatItemHtml(const CEngineItem& item, bool inlineImages);
// A multipart/related MHT: the HTML page and the attachments as its parts.
QByteArray FormatItemMht(const CEngineItem& item);
// The item's own RTF body when the info file names one, else RTF made from
// the header block and the plain body (characters beyond ASCII as \uN).
QByteArray FormatItemRtf(const CEngineItem& item);
