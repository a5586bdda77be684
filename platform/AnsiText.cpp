/*
 * Converts between Windows-1252 bytes and UTF-16 text, one unit per byte each way. A 32-entry
 * table covers 0x80 to 0x9F, and every other byte is its own code unit. Encoding looks a unit up
 * in that table with a linear search.
 */
#include "platform/AnsiText.h"

#include <array>

namespace {

constexpr char kUnmappable = '?';

// 0x80 to 0x9F; the rest of the code page equals Latin-1.
constexpr std::array<char16_t, 32> kUpperControlsBlock = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char16_t UnitFromByte(uint8_t b)
{
    return (b >= 0x80 && b <= 0x9F) ? kUpperControlsBlock[b - 0x80] : char16_t(b);
}

char ByteFromUnit(char16_t u)
{
    // For example, U+00E9 gives 0xE9 directly, and U+20AC is found at table index 0 and gives
    // 0x80. U+0080 itself is not in the table, so it gives '?'.
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
        return char(u);
    for (size_t i = 0; i < kUpperControlsBlock.size(); ++i)
        if (kUpperControlsBlock[i] == u)
            return char(0x80 + i);
    return kUnmappable;
}

} // namespace

QString AnsiToText(QByteArrayView bytes)
{
    // The string is sized to the byte count and left uninitialized; the loop then writes every
    // unit.
    QString text(bytes.size(), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (qsizetype i = 0; i < bytes.size(); ++i)
        out[i] = UnitFromByte(static_cast<uint8_t>(bytes[i]));
    return text;
}

QByteArray TextToAnsi(const QString& text)
{
    QByteArray bytes(text.size(), Qt::Uninitialized);
    // The text is converted per UTF-16 unit, so a character outside the BMP becomes two '?' bytes,
    // one for each surrogate.
    for (qsizetype i = 0; i < text.size(); ++i)
        bytes[i] = ByteFromUnit(text[i].unicode());
    return bytes;
}
