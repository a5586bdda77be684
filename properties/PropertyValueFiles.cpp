/*
 * Turns an item's property values into bytes or files for the preview and the composer. A value
 * lies in one of three places, checked in this order: held bytes, a temp file named by path when
 * cb is zero, or the value vector cut to cb. RtfStream picks the compressed RTF bytes the same
 * way. It copies a temp file into caller-owned storage so that the span outlives the call, and the
 * two RTF functions pass that span to the decompressors.
 */
#include "properties/PropertyValueFiles.h"

#include "properties/CompressedRtf.h"
#include "platform/BinaryFile.h"
#include "store/PropertyList.h"

#include <QFile>
#include <span>
#include <vector>

namespace {

constexpr uint16_t kPtypBinary = 0x0102;

uint64_t FileLength(const QString& path)
{
    CBinaryFile file;
    // A file that cannot be opened counts as length 0, so the caller still gets the path back.
    return file.OpenRead(path) ? file.GetLength() : 0;
}

bool ReadWholeFile(const QString& path, std::vector<uint8_t>& bytes)
{
    CBinaryFile file;
    if (!file.OpenRead(path))
        return false;
    bytes.resize(file.GetLength());
    // The second resize trims the buffer to what Read returned, so a short read leaves no
    // uninitialised tail.
    bytes.resize(file.Read(bytes.data(), bytes.size()));
    return true;
}

// The compressed RTF stream of the PT_BINARY property propId: its value, or
// its temp file's bytes read into storage. False when there is none.
bool RtfStream(const CPropertyList& props, uint16_t propId, std::vector<uint8_t>& storage,
               std::span<const uint8_t>& stream)
{
    const CPropertyItem* item = props.Find(propId);
    if (!item || item->PropType != kPtypBinary)
        return false;
    if (!item->held.isEmpty()) {
        stream = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(item->held.constData()),
                                          static_cast<size_t>(item->held.size()));
        return true;
    }
    if (item->cb == 0) {
        // An empty temp file also counts as no stream, so the decompressor never gets zero bytes.
        if (item->path.isEmpty() || !ReadWholeFile(item->path, storage) || storage.empty())
            return false;
        stream = storage;
        return true;
    }
    // cb is capped by the vector's size, so a cb larger than the stored bytes reads no further
    // than those bytes.
    stream = std::span<const uint8_t>(item->value.data(), std::min<uint64_t>(item->cb, item->value.size()));
    return true;
}

} // namespace

QString SaveValueToFile(const CPropertyList& props, const QString& path, uint16_t propId, uint64_t& size,
                        bool& utf16)
{
    size = 0;
    utf16 = false;
    const CPropertyItem* item = props.Find(propId);
    if (!item)
        return {};
    utf16 = item->PropType == kPtypString;
    const bool held = !item->held.isEmpty();
    // A cb of zero with no held bytes means the value lives in a temp file: that path is returned
    // as it is, and nothing is copied.
    if (item->cb == 0 && !held) {
        if (item->path.isEmpty())
            return {};
        size = FileLength(item->path);
        return item->path;
    }
    // Created anew, never through something already at the name.
    QFile::remove(path);
    CBinaryFile file;
    if (!file.CreateExclusive(path))
        return {};
    const uint64_t length = held ? static_cast<uint64_t>(item->held.size())
                                 : std::min<uint64_t>(item->cb, item->value.size());
    if (file.Write(held ? static_cast<const void*>(item->held.constData()) : item->value.data(), length))
        size = length;
    else
        size = file.GetLength();
    return path;
}

bool ReadValueBytes(const CPropertyList& props, uint16_t propId, QByteArray& bytes, bool& utf16, bool& readable)
{
    bytes.clear();
    utf16 = false;
    readable = false;
    const CPropertyItem* item = props.Find(propId);
    if (!item)
        return false;
    utf16 = item->PropType == kPtypString;
    if (!item->held.isEmpty()) {
        bytes = item->held;
        readable = true;
        return true;
    }
    if (item->cb == 0) {
        if (item->path.isEmpty())
            return false;
        CBinaryFile file;
        if (file.OpenRead(item->path)) {
            const uint64_t size = file.GetLength();
            bytes = QByteArray(static_cast<qsizetype>(size), Qt::Uninitialized);
            readable = file.ReadExact(bytes.data(), size);
        }
        if (!readable)
            bytes.clear();
        // Returns true even when the temp file could not be read: readable false with empty bytes
        // tells an unreadable value from a missing one.
        return true;
    }
    const uint64_t length = std::min<uint64_t>(item->cb, item->value.size());
    bytes = QByteArray(reinterpret_cast<const char*>(item->value.data()), static_cast<qsizetype>(length));
    readable = true;
    return true;
}

bool DecodeRtfBody(const CPropertyList& props, uint16_t propId, QByteArray& rtf, bool* crcOk)
{
    rtf.clear();
    if (crcOk)
        *crcOk = false;
    std::vector<uint8_t> storage;
    std::span<const uint8_t> stream;
    // storage lives in this frame, so the span into it stays valid through the decompression.
    return RtfStream(props, propId, storage, stream) && DecompressRtfBytes(stream.data(), stream.size(), rtf, crcOk);
}

bool SaveRtfBody(const CPropertyList& props, uint16_t propId, const QString& outPath, bool* crcOk)
{
    if (crcOk)
        *crcOk = false;
    std::vector<uint8_t> storage;
    std::span<const uint8_t> stream;
    return RtfStream(props, propId, storage, stream) && DecompressRtf(stream.data(), stream.size(), outPath, crcOk);
}
