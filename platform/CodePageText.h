#pragma once
// Windows code pages and MIME charset names: the one table that maps the
// first to the second, and 8-bit text decoded in a named charset (Qt's
// converters, iconv for the charsets Qt does not carry).
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>

// The charset name mail uses for a Windows code page; empty for a code page
// we do not know and for those that cannot hold 8-bit text (UTF-16, UTF-32).
QByteArray CharsetFromCodePage(uint32_t codePage);

// The bytes as text in that charset. False when neither Qt nor iconv knows
// the charset. clean (when given) tells whether every byte sequence was
// valid in it; invalid ones still decode, as replacement characters.
bool DecodeCharset(QByteArrayView bytes, QByteArrayView charset, QString& text, bool* clean = nullptr);

// True when the charset is one we can decode.
bool IsKnownCharset(QByteArrayView charset);
