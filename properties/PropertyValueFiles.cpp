#include "properties/PropertyValueFiles.h"

#include "properties/CompressedRtf.h"
#include "platform/BinaryFile.h"
#include "store/PropertyList.h"

#include <QFile>
#include <vector>

namespace {

constexpr uint16_t kPtypBinary = 0x0102;

uint64_t FileLength(const QString& path)
{
    CBinaryFile file;
    return file.OpenRead(path) ? file.GetLength() : 0;
}

bool ReadWholeFile(const QString& path, std::vector<uint8_t>& bytes)
{
    CBinaryFile file;
    if (!file.OpenRead(path))
        return false;
    bytes.resize(file.GetLength());
    bytes.resize(file.Read(bytes.data(), bytes.size()));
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
    if (item->cb == 0) {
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
    const uint64_t length = std::min<uint64_t>(item->cb, item->value.size());
    if (file.Write(item->value.data(), length))
        size = length;
    else
        size = file.GetLength();
    return path;
}

bool SaveRtfBody(const CPropertyList& props, uint16_t propId, const QString& outPath, bool* crcOk)
{
    if (crcOk)
        *crcOk = false;
    const CPropertyItem* item = props.Find(propId);
    if (!item || item->PropType != kPtypBinary)
        return false;
    if (item->cb == 0) {
        std::vector<uint8_t> bytes;
        if (item->path.isEmpty() || !ReadWholeFile(item->path, bytes) || bytes.empty())
            return false;
        return DecompressRtf(bytes.data(), bytes.size(), outPath, crcOk);
    }
    const uint64_t length = std::min<uint64_t>(item->cb, item->value.size());
    return DecompressRtf(item->value.data(), length, outPath, crcOk);
}
