// The conversion engine's parsers on arbitrary bytes. The first byte picks
// the input: the property dump, the item info file, the record stream (cut
// into frames, each read as every record layout), or an EML converted to
// each output format in memory.
#include "engine/EngineItem.h"
#include "engine/ItemInfoFile.h"
#include "engine/ItemWriters.h"
#include "engine/PropertyDump.h"
#include "platform/EngineFrames.h"
#include "store/EngineRecords.h"

#include <cstddef>
#include <cstdint>

namespace {

void FuzzFrames(const QByteArray& bytes)
{
    CEngineFrameReader reader;
    // Two chunks, so frames that straddle a read are covered too.
    reader.Append(bytes.left(bytes.size() / 2));
    CEngineFrame frame;
    reader.Next(frame);
    reader.Append(bytes.mid(bytes.size() / 2));
    while (reader.Next(frame) == CEngineFrameReader::Result::Frame) {
        EngineOpenPstRecord open;
        EngineFolderRecord folder;
        EngineConvertRecord convert;
        EngineStringsReport strings;
        int64_t size = 0;
        uint32_t answer = 0;
        ParseOpenPstRecord(frame.payload, open);
        ParseFolderRecord(frame.payload, folder);
        ParseConvertRecord(frame.payload, convert);
        ParseStringsReport(frame.payload, strings);
        ParseSizeReport(frame.payload, size);
        ParseAnswer(frame.payload, answer);
    }
}

void FuzzEml(const QByteArray& bytes)
{
    CEngineItem item;
    QString reason;
    if (!LoadItemFromEml(bytes, item, reason))
        return;
    FormatItemText(item);
    FormatItemHtml(item, true);
    FormatItemMht(item);
    FormatItemRtf(item);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    QString reason;
    switch (data[0] % 4) {
    case 0: {
        QList<CDumpProperty> properties;
        ParsePropertyDump(bytes, properties, reason);
        break;
    }
    case 1: {
        CItemInfoFile info;
        if (ParseItemInfoFile(bytes, info, reason))
            info.ItemLines();
        break;
    }
    case 2:
        FuzzFrames(bytes);
        break;
    default:
        FuzzEml(bytes);
        break;
    }
    return 0;
}
