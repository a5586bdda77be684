#pragma once
// Text of 8-bit and UTF-16 values as stores hold them.
#include <QString>
#include <cstddef>
#include <cstdint>

// 0x80..0x9F of Windows-1252; the five unassigned bytes keep their C1 value.
extern const char16_t kCp1252High[32];

// Windows-1252, the code page of 8-bit store text unless the store says
// otherwise; stops at the first zero byte.
QString DecodeWindows1252(const uint8_t* bytes, size_t length);
// UTF-16LE of floor(length / 2) units; stops at the first zero unit.
QString DecodeUtf16Le(const uint8_t* bytes, size_t length);

// The value on one line: every line break inside it, with the blanks around
// it, becomes ", " so that the words on either side stay apart (an address's
// street and town); breaks at its ends go.
QString JoinLineBreaks(const QString& value);
