// The conversion engine's parsers on arbitrary bytes. The first byte picks
// the input: the property dump, the item info file, the record stream (cut
// into frames, each read as every record layout), an EML converted to each
// output format in memory, or an item's three inputs (EML, info file, dump)
// added to a PST that our store engine then reads back.
#include "engine/EngineItem.h"
#include "engine/ItemInfoFile.h"
#include "engine/ItemWriters.h"
#include "engine/PropertyDump.h"
#include "engine/PstWriter.h"
#include "platform/EngineFrames.h"
#include "platform/LittleEndian.h"
#include "platform/WorkFolders.h"
#include "store/EngineRecords.h"
#include "store/OstStore.h"
#include "StoredAttachments.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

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

// Each PST goes to one folder of this process, emptied when it ends.
struct PstFolder
{
    QString path = (QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath())
        + QStringLiteral("/quorlin-engine-fuzz-%1").arg(getpid());
    PstFolder() { QDir().mkpath(path); }
    ~PstFolder() { QDir(path).removeRecursively(); }
};

const QString& PstFolderPath()
{
    static const PstFolder folder;
    return folder.path;
}

void Fail(const char* what)
{
    std::fprintf(stderr, "written PST: %s\n", what);
    std::abort();
}

// The attachments' bytes as our store engine reads them from a message node.
QList<QByteArray> ReadAttachments(COstStore& store, int64_t bidData, int64_t bidSub)
{
    QList<QByteArray> found;
    CSubnodeList subnodes;
    store.LoadSubnodeList(static_cast<uint64_t>(bidSub), subnodes);
    CPropertyList message;
    CHeapBlockMap messageBlocks;
    store.ReadNodeProperties(static_cast<uint64_t>(bidData), message, subnodes, messageBlocks);
    if (!message.Find(0x0037))
        Fail("the message has no subject");
    // An attached message is not compared here.
    for (const CStoredAttachment& attachment : ReadStoredAttachments(store, subnodes, message.GetCodePage()))
        if (!attachment.embedded)
            found.append(attachment.data);
    return found;
}

// u16 EML size, u16 info size, the EML, the info file, then the dump. An
// item the engine takes must come back from the PST: one message with its
// subject and every plain attachment's bytes.
void FuzzPst(const QByteArray& bytes)
{
    if (bytes.size() < 4)
        return;
    const auto* head = reinterpret_cast<const uint8_t*>(bytes.constData());
    const qsizetype emlSize = std::min<qsizetype>(ReadLE16(head), bytes.size() - 4);
    const qsizetype infoSize = std::min<qsizetype>(ReadLE16(head + 2), bytes.size() - 4 - emlSize);
    CEngineItem item;
    QString reason;
    if (!LoadItemFromEml(bytes.mid(4, emlSize), item, reason)
        || !AddItemInfo(bytes.mid(4 + emlSize, infoSize), bytes.mid(4 + emlSize + infoSize), item, reason))
        return;

    const QString path = PstFolderPath() + QStringLiteral("/FUZZ.PST");
    QFile::remove(path);
    QString made;
    CPstWriter writer;
    bool created = false;
    if (!writer.Open(PstFolderPath(), QStringLiteral("FUZZ.PST"), made, created, reason) || made != path)
        Fail("not created");
    writer.SelectFolder(QStringLiteral("Top\\Inbox"), 1);
    if (!writer.AddItem(item, reason) || !writer.Close(reason))
        Fail("the item was not added");

    // An attachment of no bytes comes back too, as an empty one.
    QList<QByteArray> expected;
    for (const CEngineAttachment& attachment : item.attachments)
        if (!attachment.embedded)
            expected.append(attachment.data);
    COstStore store(PrivateRootFolder() + QStringLiteral("engine-fuzz-%1/").arg(getpid()));
    if (!store.Open(path))
        Fail("our store engine does not open it");
    // Messages as a folder's listing meets them, in every folder there is.
    CInt64List folders, bidData, bidSub, parents;
    store.WalkBTrees(folders, bidData, bidSub, parents);
    struct Found
    {
        int64_t bidData;
        int64_t bidSub;
    };
    std::vector<Found> messages;
    store.m_messageNodeSink = [&](int64_t data, uint32_t, int64_t sub, uint8_t) { messages.push_back({data, sub}); };
    for (size_t i = 0; i < folders.GetCount(); ++i) {
        int64_t data = 0, sub = 0;
        store.SearchNbt(store.m_ibNbtRoot, static_cast<uint64_t>(folders.GetAt(i)), false, data, sub);
    }
    store.m_messageNodeSink = nullptr;
    if (messages.size() != 1)
        Fail("not one message");
    QList<QByteArray> found = ReadAttachments(store, messages[0].bidData, messages[0].bidSub);
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    if (found != expected)
        Fail("the attachments differ");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    QString reason;
    switch (data[0] % 5) {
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
    case 3:
        FuzzEml(bytes);
        break;
    default:
        FuzzPst(bytes);
        break;
    }
    return 0;
}
