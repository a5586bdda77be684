#include "properties/PropDumpFile.h"

#include "platform/BinaryFile.h"
#include "platform/FullDisk.h"
#include "platform/LittleEndian.h"
#include "store/MessageWriter.h"
#include "store/NamedPropMap.h"
#include "store/PropertyList.h"

#include <QFile>
#include <QHash>
#include <cerrno>
#include <vector>

namespace {

constexpr uint16_t kPropDeliveryTime = 0x0E06;
constexpr size_t kWriteChunk = 256 * 1024;

void AppendLE16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void AppendLE32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

bool ReadTempValue(const QString& path, std::vector<uint8_t>& bytes)
{
    CBinaryFile file;
    if (!file.OpenRead(path))
        return false;
    bytes.resize(file.GetLength());
    bytes.resize(file.Read(bytes.data(), bytes.size()));
    return !bytes.empty();
}

} // namespace

bool WritePropFile(const CPropertyList& props, const QString& path, const CNamedPropMap& namedProps,
                   QString* reason)
{
    const auto failed = [&](int error) {
        QFile::remove(path);
        if (reason)
            *reason = WriteFailureText(error, CWritePlace::WorkFolder, kPropDumpNotWrittenText);
        return false;
    };
    // Written over in place: the file holds this item's dump or, when it
    // cannot be written, nothing is there.
    CBinaryFile file;
    if (!file.CreateOrWriteOver(path))
        return failed(errno);
    int error = 0;
    bool written = true;
    uint64_t end = 0;
    // The first map entry of each property id gives its LID and set.
    QHash<uint16_t, size_t> firstEntry;
    for (size_t i = 0; i < namedProps.m_propIds.GetCount(); ++i)
        if (!firstEntry.contains(static_cast<uint16_t>(namedProps.m_propIds.GetAt(i))))
            firstEntry.insert(static_cast<uint16_t>(namedProps.m_propIds.GetAt(i)), i);
    std::vector<uint8_t> record;
    for (const CPropertyItem* item = props.head; item; item = item->next) {
        uint32_t id = item->PropID;
        QString name;
        const auto found = firstEntry.constFind(item->PropID);
        if (found != firstEntry.constEnd() && *found < namedProps.m_lids.GetCount()) {
            id = namedProps.m_lids.GetAt(*found);
            if (*found < namedProps.m_guids.GetCount())
                name = namedProps.m_guids.GetAt(*found);
        }
        if (id == kPropDeliveryTime)
            continue;
        if (name.isEmpty())
            name = QStringLiteral("FAKE");
        std::vector<uint8_t> value;
        if (item->cb != 0)
            value.assign(item->value.begin(), item->value.begin() + std::min<size_t>(item->cb, item->value.size()));
        else if (!item->held.isEmpty())
            value.assign(item->held.cbegin(), item->held.cend());
        else if (item->path.isEmpty() || !ReadTempValue(item->path, value))
            continue;
        AppendLE16(record, static_cast<uint16_t>(id));
        AppendLE16(record, item->PropType);
        AppendLE16(record, static_cast<uint16_t>(name.size()));
        for (const QChar c : name)
            record.push_back(static_cast<uint8_t>(c.unicode() & 0xFF));
        AppendLE32(record, static_cast<uint32_t>(value.size()));
        record.insert(record.end(), value.begin(), value.end());
        // Written for every item a run saves: the records go out in a few
        // large writes instead of one small write each.
        if (record.size() >= kWriteChunk) {
            written = file.Write(record.data(), record.size());
            error = errno;
            end += record.size();
            record.clear();
            if (!written)
                break;
        }
    }
    if (written && !record.empty()) {
        written = file.Write(record.data(), record.size());
        error = errno;
        end += record.size();
    }
    // A dump cut short, or with an earlier item's tail, would be read as
    // this item's properties. Where it ends is known: not asked of the file.
    if (written) {
        errno = 0;
        written = file.CloseAt(end);
        error = errno;
    }
    if (!written) {
        file.Close();
        return failed(error);
    }
    return true;
}
