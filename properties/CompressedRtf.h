#pragma once
// The compressed RTF body of a message (PR_RTF_COMPRESSED): a 16-byte header
// (COMPSIZE, RAWSIZE, COMPTYPE, CRC) and "LZFu" compressed or "MELA" plain data.
#include <QByteArray>
#include <QString>
#include <cstdint>

// The RTF the bytes hold, as decoded: a damaged or cut stream still gives
// what decodes before the damage. False for a stream too short for its header
// or of another type. crcOk, when given, tells whether the stream's CRC
// matched what was read (a plain "MELA" stream carries none and passes).
bool DecompressRtfBytes(const uint8_t* bytes, uint64_t length, QByteArray& rtf, bool* crcOk = nullptr);

// The same written to outPath (created anew, bytes as decoded). True once the
// output file was made, whatever the CRC says; false when the stream is
// unusable (no file is made then) or the file cannot be created.
bool DecompressRtf(const uint8_t* bytes, uint64_t length, const QString& outPath, bool* crcOk = nullptr);
