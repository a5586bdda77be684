/*
 * Reads a store file back through three independent paths, the project's own engine, pffexport,
 * and readpst with a Python email listing, each filling ReadBackMessage records with folder path,
 * subject and, where the tool gives them, properties, recipients, attachments and read errors.
 * Helpers parse pffexport's text dumps and match its printed errors to item folders through its
 * log. RunPeer runs each external tool with merged output and reports its exit code.
 * CheckStoreLayout separately checks the file's low-level layout: header, CRCs, page trees, block
 * trailers, allocation maps and overlapping ranges.
 */
#include "PstReadBack.h"

#include "ListingTestSupport.h"
#include "StoreTestSupport.h"
#include "StoredAttachments.h"

#include "export/ItemComposition.h"
#include "platform/LittleEndian.h"
#include "store/NamedPropMap.h"
#include "store/PstChecksums.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <cstring>

namespace {


// Returns an empty array when the file cannot be opened, so a missing dump parses as having no
// values.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Embedded messages are only counted; every other attachment is stored by name with its data.
void ReadAttachments(COstStore& store, const CSubnodeList& subnodes, uint32_t codePage, ReadBackMessage& message)
{
    for (const CStoredAttachment& attachment : ReadStoredAttachments(store, subnodes, codePage)) {
        if (attachment.embedded)
            ++message.embeddedMessages;
        else
            message.attachments.insert(attachment.name, attachment.data);
    }
}

// Lowercase hex padded to at least four digits: 0x37 gives "0037", while a wider value such as
// 0x12345 gives "12345" untruncated.
QString Hex4(uint32_t value)
{
    return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0'));
}

// The named ids of a store's map: id -> "{GUID}/lid".
QHash<uint16_t, QString> NamedKeys(const CNamedPropMap& map)
{
    QHash<uint16_t, QString> keys;
    // The three arrays are read in step, so entries past the shortest one are ignored.
    const size_t count = std::min({map.m_propIds.GetCount(), map.m_lids.GetCount(), map.m_guids.GetCount()});
    for (size_t i = 0; i < count; ++i) {
        const auto id = static_cast<uint16_t>(map.m_propIds.GetAt(i));
        // The first mapping seen for an id wins; later duplicates are dropped.
        if (!keys.contains(id))
            keys.insert(id, QUuid::fromString(map.m_guids.GetAt(i)).toString(QUuid::WithBraces).toUpper()
                                + QLatin1Char('/') + Hex4(map.m_lids.GetAt(i)));
    }
    return keys;
}

// A standard id gives e.g. "0037/001f"; a named id gives "{GUID}/lid/type"; a named id missing
// from the map gives "unnamed 8005/0003".
QString PropertyKey(uint16_t id, uint16_t type, const QHash<uint16_t, QString>& named)
{
    QString key;
    if (id < 0x8000)
        key = Hex4(id);
    else if (const auto found = named.constFind(id); found != named.cend())
        key = *found;
    else
        key = QStringLiteral("unnamed ") + Hex4(id);
    return key + QLatin1Char('/') + Hex4(type);
}

// pffexport's ItemValues.txt: "Entry type:", "Value type:", "Maps to entry
// type:" (a named property's LID) or "Maps to entry name:", then "Value:"
// and lines of "0x00000000: " with 16 hex bytes in 49 columns.
QMap<QString, QByteArray> ParseItemValues(const QString& text)
{
    QMap<QString, QByteArray> values;
    static const QRegularExpression hexLine(QStringLiteral("^0x[0-9a-f]{8}: "));
    // Each value block is separated by a blank line; a block without an "Entry type:" line is
    // skipped.
    for (const QString& block : text.split(QStringLiteral("\n\n"))) {
        uint32_t id = 0, type = 0;
        QString named;
        QByteArray value;
        bool haveId = false;
        for (const QString& line : block.split(QLatin1Char('\n'))) {
            // Everything after the first colon, so values that contain colons are kept whole.
            const QString field = line.section(QLatin1Char(':'), 1).trimmed();
            if (line.startsWith(QStringLiteral("Entry type:"))) {
                id = field.toUInt(nullptr, 16);
                haveId = true;
            } else if (line.startsWith(QStringLiteral("Value type:"))) {
                type = field.toUInt(nullptr, 16);
            } else if (line.startsWith(QStringLiteral("Maps to entry type:")) && named.isEmpty()) {
                // Only the first "Maps to" line of a block sets the name.
                named = QStringLiteral("lid ") + Hex4(field.toUInt(nullptr, 16));
            } else if (line.startsWith(QStringLiteral("Maps to entry name:")) && named.isEmpty()) {
                named = QStringLiteral("name ") + field;
            } else if (hexLine.match(line).hasMatch()) {
                // Skips the 12-character offset prefix and decodes the next 49 columns; fromHex
                // skips the separating spaces.
                value += QByteArray::fromHex(line.mid(12, 49).toLatin1());
            }
        }
        if (!haveId)
            continue;
        // Named properties get "lid xxxx" or "name ..." keys here, not the GUID form PropertyKey
        // builds; a later block with the same key replaces an earlier one.
        const QString key = id < 0x8000 ? Hex4(id) : !named.isEmpty() ? named : QStringLiteral("unnamed ") + Hex4(id);
        values.insert(key + QLatin1Char('/') + Hex4(type), value);
    }
    return values;
}

// pffexport's Recipients.txt: one block per recipient.
QStringList ParseRecipients(const QString& text)
{
    QStringList recipients;
    for (const QString& block : text.split(QStringLiteral("\n\n"), Qt::SkipEmptyParts)) {
        QMap<QString, QString> fields;
        for (const QString& line : block.split(QLatin1Char('\n')))
            fields.insert(line.section(QLatin1Char(':'), 0, 0), line.section(QLatin1Char(':'), 1).trimmed());
        if (!fields.isEmpty())
            recipients << fields.value(QStringLiteral("Recipient type")) + QLatin1Char('|')
                              + fields.value(QStringLiteral("Display name")) + QLatin1Char('|')
                              + fields.value(QStringLiteral("Email address"));
    }
    return recipients;
}

// The attachment files pffexport and readpst write, by SHA-256.
void AddAttachmentFiles(const QString& dir, ReadBackMessage& message)
{
    // Only files directly in dir are read; the keys are content hashes with empty data, so they
    // compare with the hashes readpst's listing gives.
    QDirIterator it(dir, QDir::Files);
    while (it.hasNext()) {
        const QString file = it.next();
        // pffexport's own dump of the attachments' values, not one of them.
        if (QFileInfo(file).fileName() != QLatin1String("ItemValues.txt"))
            message.attachments.insert(Sha256Hex(ReadFile(file)), QByteArray());
    }
}

// The errors pffexport printed, by the folder of the item of its normal
// tree it was exporting (an error while it exports an attachment's message
// is the outer item's). Its output starts each item with "Exporting <kind>
// item n out of m."; its log names the same items in the same order, each
// with a "Processing <kind>:" line and then the folder it creates. Folders
// are left out of the count on both sides: the output does not start every
// folder (without -d it leaves a sub-folder out), and what follows a
// folder's line is no item's.
QMap<QString, QString> PffexportItemErrors(const QString& output, const QString& log)
{
    // Strips the attachment part of a created directory, so an attachment's folder maps back to
    // the item that owns it.
    static const QRegularExpression insideItem(QStringLiteral("/Attachments/.*$"));
    QStringList itemDirs;
    bool processing = false;
    for (const QString& line : log.split(QLatin1Char('\n'))) {
        if (line.startsWith(QStringLiteral("Processing "))) {
            processing = !line.startsWith(QStringLiteral("Processing folder:"));
            if (processing)
                itemDirs << QString();
        } else if (processing && line.startsWith(QStringLiteral("Created directory: ")) && line.endsWith(QLatin1Char('.'))) {
            // "Created directory: /w/pff.export/Inbox/Message00001/Attachments/Attachment00001."
            // loses its 19-character prefix, the final dot and the attachment tail, leaving
            // "/w/pff.export/Inbox/Message00001".
            itemDirs.last() = line.mid(19).chopped(1).remove(insideItem);
            processing = false;
        }
    }
    static const QRegularExpression itemStart(QStringLiteral("^Exporting (.+) item \\d+ out of \\d+\\.$"));
    QMap<QString, QString> errors;
    // Stays -1 until the first non-folder item starts, so errors printed before any item are not
    // assigned.
    qsizetype item = -1;
    bool exported = false;
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        if (const QRegularExpressionMatch start = itemStart.match(line); start.hasMatch()) {
            exported = start.captured(1) != QLatin1String("folder");
            item += exported ? 1 : 0;
        } else if (line.startsWith(QStringLiteral("Unable to retrieve type of item"))) {
            // An item it cannot tell the kind of it leaves out, errors and all.
            exported = false;
        } else if (line.contains(QStringLiteral("unable"), Qt::CaseInsensitive) && exported && item >= 0
                   && item < itemDirs.size() && !itemDirs[item].isEmpty()) {
            // Errors are kept only for items whose log entry named a folder; several lines for one
            // item are joined with newlines.
            errors[itemDirs[item]] += line + QLatin1Char('\n');
        }
    }
    return errors;
}

} // namespace

QString RunPeer(const QString& program, const QStringList& arguments, int& exitCode, int timeoutMs)
{
    QProcess process;
    // Merged channels, so the returned text holds stderr as well as stdout.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Stays -1 when the tool does not start, times out or crashes, so callers treat all three as
    // failure.
    exitCode = -1;
    if (!process.waitForStarted() || !process.waitForFinished(timeoutMs))
        return program + QStringLiteral(" did not run");
    exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAll());
}

// Lowercase hex, the same form Python's hexdigest prints, so hashes from both readers compare as
// strings.
QString Sha256Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QStringList MessageKeys(const std::vector<ReadBackMessage>& messages)
{
    // "folder|subject" keys sorted, so two readers' lists compare equal when they hold the same
    // messages in any order.
    QStringList keys;
    for (const ReadBackMessage& message : messages)
        keys.append(message.folderPath + QLatin1Char('|') + message.subject);
    keys.sort();
    return keys;
}

bool ReadWithOurEngine(const QString& path, std::vector<ReadBackMessage>& messages,
                       QMap<QString, QString>* folderClasses, const QString& top)
{
    auto opened = std::make_unique<COstStore>(NewWorkFolder());
    // Returns false only when the store cannot be opened; every later read just yields fewer
    // values.
    if (!opened->Open(path))
        return false;
    CListingHarness h(std::move(opened));
    COstStore& store = h.Store();
    // The parent walk below stops at this root, so folder paths never include the store's own
    // node.
    store.m_hRootItem = h.tree.InsertItem(QStringLiteral("store"), 9, 9);
    store.Scan(&h.tree, false, QString());
    store.LoadNamedPropMap();
    const QHash<uint16_t, QString> named = NamedKeys(store.m_namedProps);
    CItemComposer composer(store, nullptr);
    for (size_t i = 0; i < store.m_folders.m_treeItems.GetCount(); ++i) {
        const HTREEITEM item = store.m_folders.m_treeItems.GetAt(i);
        QString folderPath;
        for (HTREEITEM at = item; at && at != store.m_hRootItem; at = h.tree.GetParentItem(at))
            folderPath.prepend(QLatin1Char('/') + h.tree.GetItemText(at));
        // With top "/Top", "/Top/Inbox" becomes "/Inbox", "/Top" becomes "/", and "/TopX" is
        // skipped because the prefix must end at a slash.
        if (!top.isEmpty()) {
            if (folderPath != top && !folderPath.startsWith(top + QLatin1Char('/')))
                continue;
            folderPath = folderPath == top ? QStringLiteral("/") : folderPath.mid(top.size());
        }
        // Folder classes are taken by the same index as the tree items, only while that index is
        // in range.
        if (folderClasses && i < store.m_folders.m_classes.GetCount())
            (*folderClasses)[folderPath] = store.m_folders.m_classes.GetAt(i);
        // Fills h.grid with the folder's item rows, which the loop below reads.
        h.List(item);
        for (size_t r = 0; r < h.grid.GetRowCount(); ++r) {
            const CItemGridRow& row = *h.grid.GetRow(r);
            CSubnodeList subnodes;
            // The subnode list is loaded first because ReadNodeProperties and the recipient and
            // attachment readers take it.
            store.LoadSubnodeList(row.GetPayload(kListBidSub), subnodes);
            CPropertyList props;
            CHeapBlockMap blockMap;
            store.ReadNodeProperties(row.GetPayload(kListBidData), props, subnodes, blockMap);
            ReadBackMessage message;
            message.folderPath = folderPath;
            // Property 0x0037 is the subject.
            message.subject = props.GetString(0x0037, true);
            for (const CPropertyItem* p = props.head; p; p = p->next) {
                uint32_t size = 0;
                const std::vector<uint8_t> bytes = props.GetValue(p->PropID, size);
                const QByteArray value(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(size));
                // properties keeps the first value for each id; tagged also keys by type, so
                // values of one id with different types all stay.
                if (!message.properties.contains(p->PropID))
                    message.properties[p->PropID] = value;
                message.tagged.insert(PropertyKey(p->PropID, p->PropType, named), value);
            }
            const CRecipientLists recipients = composer.ReadRecipientTable(subnodes, props.GetCodePage());
            // Each recipient field is a ';'-separated list; the lists are split into one entry per
            // recipient.
            for (const QString& list : {recipients.to, recipients.cc, recipients.bcc})
                if (!list.isEmpty())
                    message.recipients += list.split(QLatin1Char(';'));
            ReadAttachments(store, subnodes, props.GetCodePage(), message);
            messages.push_back(std::move(message));
        }
    }
    return true;
}

// pffexport writes "<folder>/Message00001/" with "OutlookHeaders.txt"
// ("Subject:\t..." lines) and an "Attachments" folder.
bool ReadWithPffexport(const QString& path, const QString& workDir, std::vector<ReadBackMessage>& messages,
                       QString& error, const QString& top)
{
    // pffexport writes pff.log, pff.export and, when it finds them, pff.orphans and pff.recovered
    // next to this base.
    const QString base = QDir(workDir).filePath(QStringLiteral("pff"));
    int exitCode = -1;
    const QString log = base + QStringLiteral(".log");
    const QString output =
        RunPeer(QStringLiteral("pffexport"), {"-d", "-m", "all", "-f", "all", "-l", log, "-t", base, path}, exitCode);
    // Any non-zero exit fails the read, with the tool's whole output as the error.
    if (exitCode != 0) {
        error = output;
        return false;
    }
    const QMap<QString, QString> itemErrors = PffexportItemErrors(output, QString::fromUtf8(ReadFile(log)));
    // Orphaned or recovered items fail the read only when a top folder is given.
    if (!top.isEmpty()
        && (QDir(base + QStringLiteral(".orphans")).exists() || QDir(base + QStringLiteral(".recovered")).exists())) {
        error = QStringLiteral("pffexport found orphans or recovered items");
        return false;
    }
    const QString root = base + QStringLiteral(".export") + top;
    static const QRegularExpression itemDir(
        QStringLiteral("^(Message|Contact|Appointment|Task|Note|Activity|DistributionList|Meeting)(\\d{5})$"));
    // Items in the order pffexport numbers them, folder by folder.
    std::vector<std::pair<QString, QString>> dirs;  // (folder, number) ordering key, item folder
    QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString dir = it.next();
        const QRegularExpressionMatch match = itemDir.match(QFileInfo(dir).fileName());
        // The item's folder relative to the export root; items in the root folder get ".".
        const QString relative = QDir(root).relativeFilePath(QFileInfo(dir).path());
        // Messages kept inside attachments ("Message00002/Attachments/
        // Attachment00001/Message00001") are not the folder's own.
        static const QRegularExpression insideItem(QStringLiteral("(^|/)Attachment\\d{5}(/|$)"));
        if (!match.hasMatch() || insideItem.match(relative).hasMatch())
            continue;
        // The key is folder, a NUL, then the five-digit number, e.g. "Inbox\0" "00002"; since NUL
        // sorts before '/', a folder's own items come before its sub-folders', and zero padding
        // makes string order match number order.
        dirs.emplace_back(relative + QLatin1Char('\0') + match.captured(2), dir);
    }
    std::sort(dirs.begin(), dirs.end());
    for (const auto& [order, dir] : dirs) {
        ReadBackMessage message;
        message.folderPath = QLatin1Char('/') + order.section(QLatin1Char('\0'), 0, 0);
        // Items of the export root have relative path ".", which maps to the root folder "/".
        if (message.folderPath == QLatin1String("/."))
            message.folderPath = QStringLiteral("/");
        message.tagged = ParseItemValues(QString::fromUtf8(ReadFile(dir + QStringLiteral("/ItemValues.txt"))));
        message.recipients = ParseRecipients(QString::fromUtf8(ReadFile(dir + QStringLiteral("/Recipients.txt"))));
        const QString headers = QString::fromUtf8(ReadFile(dir + QStringLiteral("/OutlookHeaders.txt")));
        for (const QString& line : headers.split(QLatin1Char('\n')))
            if (line.startsWith(QStringLiteral("Subject:")))
                message.subject = line.mid(8).trimmed();
        AddAttachmentFiles(dir + QStringLiteral("/Attachments"), message);
        // itemErrors is keyed by the item's directory path, so an item with no printed error gets
        // an empty string.
        message.readError = itemErrors.value(dir).trimmed();
        messages.push_back(std::move(message));
    }
    return true;
}

// readpst -D -e -o dir writes "<store>/<folder>/<n>.eml"; Python's email
// package reads the subject and the attachments.
bool ReadWithReadpst(const QString& path, const QString& workDir, std::vector<ReadBackMessage>& messages,
                     QString& error)
{
    const QString outDir = QDir(workDir).filePath(QStringLiteral("readpst"));
    QDir().mkpath(outDir);
    int exitCode = -1;
    // error holds readpst's output even on success; a non-zero exit returns false with that
    // output.
    error = RunPeer(QStringLiteral("readpst"), {"-q", "-D", "-e", "-j", "0", "-o", outDir, path}, exitCode);
    if (exitCode != 0)
        return false;
    // Prints one tab-separated line per .eml: the folder path without the first directory readpst
    // creates, the subject with tabs turned into spaces so the fields stay aligned, then the
    // SHA-256 of each non-multipart part with a filename after transfer decoding. For
    // out/Store/Inbox/1.eml the folder is "/Inbox"; for out/Store/1.eml it is "/".
    const QString script = QStringLiteral(
        "import sys, os, email, hashlib\n"
        "from email import policy\n"
        "top = sys.argv[1]\n"
        "for d, _, files in sorted(os.walk(top)):\n"
        "    for f in sorted(files):\n"
        "        if not f.endswith('.eml'): continue\n"
        "        m = email.message_from_binary_file(open(os.path.join(d, f), 'rb'), policy=policy.default)\n"
        "        rel = os.path.relpath(d, top).split(os.sep, 1)\n"
        "        folder = '/' + (rel[1] if len(rel) > 1 else '')\n"
        "        subject = str(m['subject'] or '').replace('\\t', ' ')\n"
        "        shas = [hashlib.sha256(p.get_payload(decode=True) or b'').hexdigest()\n"
        "                for p in m.walk() if p.get_filename() and not p.is_multipart()]\n"
        "        print('\\t'.join([folder, subject] + shas))\n");
    const QString listing = RunPeer(QStringLiteral("/usr/bin/python3"), {"-c", script, outDir}, exitCode);
    // A failing script replaces readpst's output in error with its own.
    if (exitCode != 0) {
        error = listing;
        return false;
    }
    for (const QString& line : listing.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        ReadBackMessage message;
        // value() returns an empty string for a missing field, so a short line still yields a
        // message.
        message.folderPath = fields.value(0);
        message.subject = fields.value(1);
        for (qsizetype i = 2; i < fields.size(); ++i)
            message.attachments.insert(fields[i], QByteArray());
        messages.push_back(std::move(message));
    }
    return true;
}

namespace {

struct Range
{
    // A byte range the file uses, with a label for the error text.
    uint64_t ib;
    uint64_t size;
    QString what;
};

// The first AMap sits at 0x4400; each AMap's 496 bytes of bits cover 496 × 8 units of 64 bytes,
// 253952 bytes per section.
constexpr uint64_t kFirstAMap = 0x4400;
constexpr uint64_t kAMapSection = 496ull * 8 * 64;
constexpr uint32_t kPageSize = 512;
// Page trailer: the page type twice at 496 and 497, then at 500 a CRC of the first 496 bytes.
constexpr uint32_t kPageTrailerAt = 496;

class CLayoutChecker
{
public:
    explicit CLayoutChecker(QByteArray file) : m_file(std::move(file)) {}

    // Returns an empty string when the layout passes, otherwise the first problem found; the
    // header is checked before either tree is walked, and the maps only when both walks succeeded.
    QString Check()
    {
        const uint8_t* h = Bytes(0);
        // At least 0x4400 bytes are needed, since the first AMap starts there.
        if (m_file.size() < 0x4400 || std::memcmp(h, "!BDN", 4) != 0)
            return QStringLiteral("no header");
        // Two header CRCs, both computed from offset 8: one over 471 bytes stored at 4, one over
        // 516 bytes stored at 524.
        if (ReadLE32(h + 4) != ComputeCRC(0, h + 8, 471) || ReadLE32(h + 524) != ComputeCRC(0, h + 8, 516))
            return QStringLiteral("header CRC");
        // The end-of-file offset in the header must equal the file's real size.
        if (ReadLE64(h + 184) != static_cast<uint64_t>(m_file.size()))
            return QStringLiteral("header end of file");
        // The tree at 240 is walked as the block tree (page type 0x80) and records its leaf
        // blocks; the one at 224 uses type 0x81 and adds only its pages.
        Walk(ReadLE64(h + 240), true, 0);
        Walk(ReadLE64(h + 224), false, 0);
        if (!m_error.isEmpty())
            return m_error;
        return CheckMaps();
    }

private:
    const uint8_t* Bytes(uint64_t ib) const { return reinterpret_cast<const uint8_t*>(m_file.constData()) + ib; }
    // Keeps only the first failure, so later checks cannot hide the earliest one.
    void Fail(const QString& text)
    {
        if (m_error.isEmpty())
            m_error = text;
    }
    bool PageOk(uint64_t ib, uint8_t ptype)
    {
        // A page must be 512-byte aligned and lie wholly inside the file.
        if (ib % kPageSize != 0 || ib + kPageSize > static_cast<uint64_t>(m_file.size())) {
            Fail(QStringLiteral("page outside the file at %1").arg(ib));
            return false;
        }
        const uint8_t* page = Bytes(ib);
        if (page[kPageTrailerAt] != ptype || page[kPageTrailerAt + 1] != ptype
            || ReadLE32(page + kPageTrailerAt + 4) != ComputeCRC(0, page, kPageTrailerAt)) {
            Fail(QStringLiteral("page type or CRC at %1").arg(ib));
            return false;
        }
        return true;
    }
    void Walk(uint64_t ib, bool bbt, int depth)
    {
        // Recursion stops below depth 8, so a cycle in the tree cannot loop forever.
        if (depth > 8 || !PageOk(ib, bbt ? 0x80 : 0x81))
            return;
        m_ranges.push_back({ib, kPageSize, QStringLiteral("page")});
        const uint8_t* page = Bytes(ib);
        // Entry count, entry size and tree level come from fixed bytes near the page's end.
        const uint8_t count = page[488];
        const uint8_t cbEnt = page[490];
        const uint8_t level = page[491];
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* e = page + i * cbEnt;
            if (level > 0)
                Walk(ReadLE64(e + 16), bbt, depth + 1);
            else if (bbt)
                Block(ReadLE64(e), ReadLE64(e + 8), ReadLE16(e + 16));
        }
    }
    void Block(uint64_t bid, uint64_t ib, uint16_t cb)
    {
        // The data plus a 16-byte trailer, rounded up to 64: cb 100 gives 116 → 128 bytes.
        const uint64_t size = (cb + 16 + 63) / 64 * 64;
        if (ib + size > static_cast<uint64_t>(m_file.size()))
            return Fail(QStringLiteral("block %1 outside the file").arg(bid));
        const uint8_t* trailer = Bytes(ib + size - 16);
        // The trailer must repeat the data size at 0 and the block id at 8, and hold at 4 the CRC
        // of the data.
        if (ReadLE16(trailer) != cb || ReadLE64(trailer + 8) != bid || ReadLE32(trailer + 4) != ComputeCRC(0, Bytes(ib), cb))
            return Fail(QStringLiteral("block %1 trailer or CRC").arg(bid));
        m_ranges.push_back({ib, size, QStringLiteral("block %1").arg(bid)});
    }
    bool Allocated(uint64_t ib, uint64_t size) const
    {
        // Each 64-byte unit needs its bit set in its section's AMap; 128 bytes past 0x4400 is
        // section 0, bit 2, mask 0x20 of the AMap's first byte.
        for (uint64_t at = ib; at < ib + size; at += 64) {
            const uint64_t section = (at - kFirstAMap) / kAMapSection;
            const uint64_t amap = kFirstAMap + section * kAMapSection;
            const uint64_t bit = (at - amap) / 64;
            if (!(Bytes(amap)[bit / 8] & (0x80 >> (bit % 8))))
                return false;
        }
        return true;
    }
    QString CheckMaps()
    {
        // One AMap per section from 0x4400 to the end of the file, each a valid 0x84 page.
        for (uint64_t amap = kFirstAMap, section = 0; amap < static_cast<uint64_t>(m_file.size());
             amap += kAMapSection, ++section) {
            if (!PageOk(amap, 0x84))
                return m_error;
            m_ranges.push_back({amap, kPageSize, QStringLiteral("AMap")});
            // A PMap follows the AMap of every eighth section.
            if (section % 8 == 0) {
                // Every eighth section, counting from section 0, has a PMap page of type 0x83 just
                // after its AMap.
                if (!PageOk(amap + kPageSize, 0x83))
                    return m_error;
                m_ranges.push_back({amap + kPageSize, kPageSize, QStringLiteral("PMap")});
            }
        }
        // After sorting by offset, each range may start no earlier than where the previous one
        // ends and must be marked allocated, including the AMap and PMap pages themselves.
        std::sort(m_ranges.begin(), m_ranges.end(), [](const Range& a, const Range& b) { return a.ib < b.ib; });
        for (size_t i = 0; i < m_ranges.size(); ++i) {
            if (i > 0 && m_ranges[i - 1].ib + m_ranges[i - 1].size > m_ranges[i].ib)
                return m_ranges[i - 1].what + QStringLiteral(" overlaps ") + m_ranges[i].what;
            if (m_ranges[i].ib < kFirstAMap || !Allocated(m_ranges[i].ib, m_ranges[i].size))
                return m_ranges[i].what + QStringLiteral(" is not in an allocated range");
        }
        return {};
    }

    QByteArray m_file;
    std::vector<Range> m_ranges;
    QString m_error;
};

} // namespace

QString CheckStoreLayout(const QString& path)
{
    // An unreadable file reads as empty and is reported as "no header".
    return CLayoutChecker(ReadFile(path)).Check();
}
