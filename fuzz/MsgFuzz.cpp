// The conversion engine's message file writer on arbitrary items. An input is
// a flag byte, u16 EML size, u16 info size, the EML, the item info file and
// the property dump; the item is read from them as the engine reads it for a
// MSG (the EML from its file, by parts, without the header texts; the info
// file's recipient rows; the dump's properties) and written as a message
// file. With the flag's low bit set, every part past a few bytes goes
// through a work file, as a big EML and big attachments do. An item the
// engine takes must be written, and the file read back as a compound file
// must be whole: every chain and the directory tree sound, one storage per
// recipient and attachment, the subject, and every attachment's bytes.
#include "engine/EngineItem.h"
#include "engine/MessageProperties.h"
#include "engine/MsgWriter.h"
#include "platform/LittleEndian.h"
#include "store/EngineRecords.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

constexpr uint32_t kSectorSize = 512;
constexpr uint32_t kMiniSectorSize = 64;
constexpr uint32_t kMiniCutoff = 4096;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kNoEntry = 0xFFFFFFFF;
constexpr uint8_t kStorage = 1;
constexpr uint8_t kStream = 2;
constexpr uint8_t kRootStorage = 5;
constexpr uint64_t kDefaultMemoryLimit = uint64_t(8) << 20;
constexpr uint64_t kSmallMemoryLimit = 16;

void Fail(const char* what)
{
    std::fprintf(stderr, "written message file: %s\n", what);
    std::abort();
}

// Each input's files go to one folder of this process, emptied when it ends.
struct FuzzFolder
{
    QString path = (QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath())
        + QStringLiteral("/quorlin-msg-fuzz-%1").arg(getpid());
    FuzzFolder() { QDir().mkpath(path); }
    ~FuzzFolder() { QDir(path).removeRecursively(); }
};

const QString& FuzzFolderPath()
{
    static const FuzzFolder folder;
    return folder.path;
}

// The directory's order of siblings: shorter names first, then by the upper
// case of each UTF-16 unit.
bool NameLess(const QString& a, const QString& b)
{
    if (a.size() != b.size())
        return a.size() < b.size();
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](QChar x, QChar y) {
        return x.toUpper().unicode() < y.toUpper().unicode();
    });
}

// A compound file read back: every stream's bytes and every storage by its
// path ("__attach_version1.0_#00000000/__substg1.0_37010102"). Any fault of
// its structure fails the run.
class CCompoundFileReader
{
public:
    explicit CCompoundFileReader(const QByteArray& file) : m_file(file)
    {
        static const uint8_t kMagic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
        if (m_file.size() < qsizetype(2 * kSectorSize) || m_file.size() % kSectorSize != 0
            || std::memcmp(m_file.constData(), kMagic, sizeof kMagic) != 0)
            Fail("no compound file of whole sectors");
        if (Le16(26) != 3 || Le16(28) != 0xFFFE || Le16(30) != 9 || Le16(32) != 6 || Le32(56) != kMiniCutoff)
            Fail("not a version 3 header");
        m_sectors = static_cast<uint32_t>(m_file.size() / kSectorSize - 1);
        ReadFat();
        const QByteArray directory = Chain(m_fat, Le32(48), UINT64_MAX);
        if (directory.isEmpty() || directory.size() % 128 != 0)
            Fail("no directory");
        for (qsizetype at = 0; at < directory.size(); at += 128)
            m_entries.append(ReadEntry(directory.mid(at, 128)));
        if (m_entries[0].type != kRootStorage)
            Fail("the first entry is not the root");
        m_miniFat = Ids(Chain(m_fat, Le32(60), UINT64_MAX));
        if (m_miniFat.size() != qsizetype(Le32(64)) * (kSectorSize / 4))
            Fail("the mini FAT's length differs from its count");
        m_mini = Chain(m_fat, m_entries[0].start, m_entries[0].size);
        m_visited.fill(false, m_entries.size());
        m_visited[0] = true;
        Walk(m_entries[0].child, QString());
    }

    bool HasStorage(const QString& path) const { return m_storages.contains(path); }
    const QHash<QString, QByteArray>& Streams() const { return m_streams; }

private:
    struct Entry
    {
        QString name;
        uint8_t type = 0;
        uint32_t left = kNoEntry;
        uint32_t right = kNoEntry;
        uint32_t child = kNoEntry;
        uint32_t start = 0;
        uint64_t size = 0;
    };

    uint16_t Le16(qsizetype at) const { return ReadLE16(reinterpret_cast<const uint8_t*>(m_file.constData()) + at); }
    uint32_t Le32(qsizetype at) const { return ReadLE32(reinterpret_cast<const uint8_t*>(m_file.constData()) + at); }

    QByteArray Sector(uint32_t id) const
    {
        if (id >= m_sectors)
            Fail("a sector past the file's end");
        return m_file.mid(qsizetype(id + 1) * kSectorSize, kSectorSize);
    }

    static QList<uint32_t> Ids(const QByteArray& bytes)
    {
        QList<uint32_t> ids;
        for (qsizetype at = 0; at + 4 <= bytes.size(); at += 4)
            ids.append(ReadLE32(reinterpret_cast<const uint8_t*>(bytes.constData()) + at));
        return ids;
    }

    void ReadFat()
    {
        const uint32_t fatSectors = Le32(44);
        QList<uint32_t> fatIds;
        for (uint32_t i = 0; i < std::min<uint32_t>(fatSectors, 109); ++i)
            fatIds.append(Le32(76 + 4 * i));
        uint32_t difat = Le32(68);
        for (uint32_t n = 0; n < Le32(72); ++n) {
            const QList<uint32_t> ids = Ids(Sector(difat));
            for (qsizetype i = 0; i < 127 && fatIds.size() < qsizetype(fatSectors); ++i)
                fatIds.append(ids[i]);
            difat = ids[127];
        }
        if (fatIds.size() != qsizetype(fatSectors) || (Le32(72) > 0 && difat != kEndOfChain))
            Fail("the FAT's sectors are not all listed");
        QByteArray fat;
        for (const uint32_t id : fatIds)
            fat += Sector(id);
        m_fat = Ids(fat);
        if (m_fat.size() < qsizetype(m_sectors))
            Fail("the FAT does not cover the file");
    }

    // The chain's bytes from start, size of them (all its sectors when size
    // is UINT64_MAX); a chain that loops, leaves its table or is not exactly
    // as long as its size fails.
    QByteArray Chain(const QList<uint32_t>& table, uint32_t start, uint64_t size, bool mini = false) const
    {
        const uint32_t unit = mini ? kMiniSectorSize : kSectorSize;
        QByteArray bytes;
        uint32_t id = start;
        for (qsizetype steps = 0; id != kEndOfChain; ++steps) {
            if (id >= table.size() || steps > table.size())
                Fail("a chain leaves its table or loops");
            if (mini) {
                if (qsizetype(id + 1) * unit > m_mini.size())
                    Fail("a mini sector past the mini stream");
                bytes += m_mini.mid(qsizetype(id) * unit, unit);
            } else {
                bytes += Sector(id);
            }
            id = table[id];
        }
        if (size == UINT64_MAX)
            return bytes;
        if (uint64_t(bytes.size()) < size || uint64_t(bytes.size()) - size >= unit)
            Fail("a chain's length differs from its stream's size");
        return bytes.left(qsizetype(size));
    }

    static Entry ReadEntry(const QByteArray& bytes)
    {
        const auto* raw = reinterpret_cast<const uint8_t*>(bytes.constData());
        Entry entry;
        const uint16_t nameBytes = ReadLE16(raw + 64);
        entry.type = raw[66];
        if (entry.type != 0 && (nameBytes < 2 || nameBytes > 64 || nameBytes % 2 != 0))
            Fail("a name of a bad length");
        for (uint16_t i = 0; i + 2 < nameBytes; i += 2)
            entry.name += QChar(ReadLE16(raw + i));
        entry.left = ReadLE32(raw + 68);
        entry.right = ReadLE32(raw + 72);
        entry.child = ReadLE32(raw + 76);
        entry.start = ReadLE32(raw + 116);
        entry.size = ReadLE32(raw + 120);
        return entry;
    }

    // A storage's children in the directory's order, each entry met once.
    void Collect(uint32_t id, QList<uint32_t>& out)
    {
        if (id == kNoEntry)
            return;
        if (id >= uint32_t(m_entries.size()) || m_visited[id])
            Fail("the directory tree points past its entries or back");
        m_visited[id] = true;
        Collect(m_entries[id].left, out);
        out.append(id);
        Collect(m_entries[id].right, out);
    }

    void Walk(uint32_t child, const QString& path)
    {
        QList<uint32_t> children;
        Collect(child, children);
        for (qsizetype i = 0; i < children.size(); ++i) {
            const Entry& entry = m_entries[children[i]];
            if (i > 0 && !NameLess(m_entries[children[i - 1]].name, entry.name))
                Fail("siblings out of order or named twice");
            const QString full = path.isEmpty() ? entry.name : path + QLatin1Char('/') + entry.name;
            if (entry.type == kStorage) {
                m_storages.insert(full);
                Walk(entry.child, full);
            } else if (entry.type == kStream) {
                m_streams.insert(full, entry.size == 0 ? QByteArray()
                                       : entry.size < kMiniCutoff ? Chain(m_miniFat, entry.start, entry.size, true)
                                                                  : Chain(m_fat, entry.start, entry.size));
            } else {
                Fail("an entry of no kind in the tree");
            }
        }
    }

    const QByteArray& m_file;
    uint32_t m_sectors = 0;
    QList<uint32_t> m_fat;
    QList<uint32_t> m_miniFat;
    QByteArray m_mini;
    QList<Entry> m_entries;
    QList<bool> m_visited;
    QSet<QString> m_storages;
    QHash<QString, QByteArray> m_streams;
};

QString Numbered(const char* prefix, qsizetype index)
{
    return QString::fromLatin1(prefix) + QStringLiteral("%1").arg(index, 8, 16, QLatin1Char('0')).toUpper();
}

QByteArray Utf16Bytes(const QString& text)
{
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

QByteArray AttachmentBytes(const CEngineAttachment& attachment)
{
    QByteArray bytes = attachment.data;
    if (attachment.file && !attachment.file->ReadAll(bytes))
        Fail("an attachment's work file cannot be read back");
    return bytes;
}

// The message at path (empty for the file's root) as the item says it:
// its recipients' and attachments' storages and counts, its subject, its
// attachments' bytes, its attached messages the same way.
void CheckMessage(const CCompoundFileReader& file, const QString& path, const CEngineItem& item, bool top, int depth)
{
    const QString at = path.isEmpty() ? QString() : path + QLatin1Char('/');
    const QByteArray properties = file.Streams().value(at + QStringLiteral("__properties_version1.0"));
    if (properties.size() < (top ? 32 : 24))
        Fail("a message's property stream has no header");
    const auto* head = reinterpret_cast<const uint8_t*>(properties.constData());
    if (ReadLE32(head + 16) != uint32_t(item.recipients.size()) || ReadLE32(head + 20) != uint32_t(item.attachments.size()))
        Fail("a message's counts differ from its item's");
    const QString subject = item.subject.isEmpty() && item.hasInfo ? item.info.subject : item.subject;
    if (file.Streams().value(at + QStringLiteral("__substg1.0_0037001F")) != Utf16Bytes(subject))
        Fail("a message's subject differs from its item's");
    for (qsizetype i = 0; i < item.recipients.size(); ++i)
        if (!file.HasStorage(at + Numbered("__recip_version1.0_#", i)))
            Fail("a recipient has no storage");
    for (qsizetype i = 0; i < item.attachments.size(); ++i) {
        const CEngineAttachment& attachment = item.attachments[i];
        const QString storage = at + Numbered("__attach_version1.0_#", i);
        if (!file.HasStorage(storage))
            Fail("an attachment has no storage");
        if (attachment.embedded && depth < kMaxEmbeddingDepth) {
            const QString inner = storage + QStringLiteral("/__substg1.0_3701000D");
            if (!file.HasStorage(inner))
                Fail("an attached message has no storage");
            CheckMessage(file, inner, *attachment.embedded, false, depth + 1);
        } else if (!attachment.embedded
                   && file.Streams().value(storage + QStringLiteral("/__substg1.0_37010102")) != AttachmentBytes(attachment)) {
            Fail("an attachment's bytes differ");
        }
    }
}

void FuzzMsg(const QByteArray& bytes, bool smallMemory)
{
    if (bytes.size() < 4)
        return;
    const auto* head = reinterpret_cast<const uint8_t*>(bytes.constData());
    const qsizetype emlSize = std::min<qsizetype>(ReadLE16(head), bytes.size() - 4);
    const qsizetype infoSize = std::min<qsizetype>(ReadLE16(head + 2), bytes.size() - 4 - emlSize);
    const QString eml = FuzzFolderPath() + QLatin1Char('/') + kEngineEmlName;
    const QString msg = FuzzFolderPath() + QStringLiteral("/out.msg");
    QFile::remove(eml);
    QFile::remove(msg);
    {
        QFile file(eml);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes.mid(4, emlSize)) != emlSize)
            Fail("the EML cannot be written for the engine");
    }
    SetAttachmentMemoryLimit(smallMemory ? kSmallMemoryLimit : kDefaultMemoryLimit);
    CEngineItem item;
    QString reason;
    const bool taken = LoadItemFromEmlFile(eml, false, item, reason, false)
                    && AddItemInfo(bytes.mid(4 + emlSize, infoSize), bytes.mid(4 + emlSize + infoSize), item, reason);
    if (taken) {
        if (!WriteItemMsgFile(item, msg, reason)) {
            std::fprintf(stderr, "%s\n", qPrintable(reason));
            Fail("the item was not written");
        }
        QFile file(msg);
        if (!file.open(QIODevice::ReadOnly))
            Fail("cannot be opened");
        const QByteArray written = file.readAll();
        const CCompoundFileReader reader(written);
        CheckMessage(reader, QString(), item, true, 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    FuzzMsg(QByteArray(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1)), data[0] & 1);
    return 0;
}
