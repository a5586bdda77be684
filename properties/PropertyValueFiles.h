#pragma once
// An item's property values as files: the bodies the preview and the
// composer read. Free functions over the store's CPropertyList, since the
// store engine itself links no rendering code.
#include <QByteArray>
#include <QString>
#include <cstdint>

class CPropertyList;

constexpr uint16_t kPropRtfCompressed = 0x1009;

// The file holding the value of the first property with propId: its own temp
// file when it lies in one (not copied; size = that file's length, 0 when it
// cannot be opened), else path, created anew with the value's bytes (size =
// the bytes written). Empty for a missing property, one with no value, or a
// file that cannot be created. utf16 tells a PT_UNICODE value.
QString SaveValueToFile(const CPropertyList& props, const QString& path, uint16_t propId, uint64_t& size,
                        bool& utf16);

// The value of the first property with propId as bytes, as SaveValueToFile
// would have written them (a value in a temp file of the list is read from
// it; readable is false when that file cannot be read). False for a missing
// property or one with no value.
bool ReadValueBytes(const CPropertyList& props, uint16_t propId, QByteArray& bytes, bool& utf16, bool& readable);

// The PT_BINARY property propId decompressed as RTF; false (crcOk too) for a
// missing, mistyped or empty property or an unusable stream.
bool DecodeRtfBody(const CPropertyList& props, uint16_t propId, QByteArray& rtf, bool* crcOk = nullptr);

// The PT_BINARY property propId decompressed as RTF into outPath. True when
// the file was written (also for a stream whose CRC failed; crcOk, when
// given, says which); false for a missing, mistyped or empty property or an
// unusable stream.
bool SaveRtfBody(const CPropertyList& props, uint16_t propId, const QString& outPath, bool* crcOk = nullptr);
