/*
 * Walks a sample store's folders as a save run does, with a test writer standing in for the run's
 * writer. SaveStoreFolder opens the store into a temporary work folder, scans it into a tree and
 * lists the folders depth-first with their name paths. It then loads each chosen folder's
 * messages, which drive the writer's ComposeItemEml and UploadItem. The writer fills one pending
 * CWalkedItem per item and appends it to the caller's list when composing fails or when the item
 * is handed to deliver.
 */
#include "StoreWalk.h"

#include "export/ExportMessageWriter.h"
#include "export/RunHandOver.h"
#include "platform/FileTime.h"
#include "platform/TreeCtrl.h"
#include "platform/net/ImapClient.h"
#include "store/MessageWriter.h"
#include "store/OstStore.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

namespace {

constexpr uint16_t kPropMessageClass = 0x001A;
constexpr uint16_t kPropSubject = 0x0037;
constexpr uint16_t kPropDeliveryTime = 0x0E06;
constexpr uint16_t kPropMessageFlags = 0x0E07;

// Little-endian: bytes {0x01, 0x02} with size 2 give 0x0201. bytes must hold at least size bytes.
uint64_t ReadLittle(const std::vector<uint8_t>& bytes, uint32_t size)
{
    uint64_t value = 0;
    for (uint32_t i = size; i-- > 0;)
        value = (value << 8) | bytes[i];
    return value;
}

class CTestEmlWriter : public CMessageWriter
{
public:
    CTestEmlWriter(const DeliverItem& deliver, std::vector<CWalkedItem>& items) : m_deliver(deliver), m_items(items) {}

    QString ComposeItemEml(COstStore& store, const CItemRowRef& row, const CPropertyList& props,
                           const CSubnodeList& subnodes) override
    {
        // Reset per item, so nothing from the previous item carries over.
        m_pending = CWalkedItem();
        m_pending.nid = row.nid;
        m_pending.subject = props.GetString(kPropSubject, true);
        m_pending.messageClass = props.GetString(kPropMessageClass, true);
        m_pending.lost = store.m_bSavingLost != 0;
        uint32_t size = 0;
        const std::vector<uint8_t> time = props.GetValue(kPropDeliveryTime, size);
        // Takes only an exact 8-byte FILETIME value; any other size records 0.
        m_pending.deliveryTime = size == 8 ? ReadLittle(time, 8) : 0;
        const std::vector<uint8_t> flags = props.GetValue(kPropMessageFlags, size);
        m_pending.flags = size == 4 ? static_cast<uint32_t>(ReadLittle(flags, 4)) : 0;
        // The program's own composer writes the EML; the file is then read back whole into eml.
        const QString path = ExportMessageWriter().ComposeItemEml(store, row, props, subnodes);
        QFile file(path);
        // Either failure records the store's compose error, or a fixed text when it is empty, and
        // the item is listed undelivered.
        if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
            m_pending.composeError = store.m_strComposeError.isEmpty() ? QStringLiteral("no message composed")
                                                                       : store.m_strComposeError;
            m_items.push_back(m_pending);
            return {};
        }
        m_pending.eml = file.readAll();
        return path;
    }
    bool SaveItem(COstStore&, const QString&) override { return false; }
    bool UploadItem(COstStore& store, const QString& path) override
    {
        // The type is read at upload, after composing has filled the store's item descriptor.
        m_pending.type = store.m_itemInfo.m_strType;
        m_pending.delivered = m_deliver(store, path);
        m_items.push_back(m_pending);
        return m_pending.delivered;
    }

private:
    DeliverItem m_deliver;
    std::vector<CWalkedItem>& m_items;
    CWalkedItem m_pending;
};

void CollectFolders(const CTreeCtrl& tree, HTREEITEM parent, const QString& path,
                    std::vector<std::pair<HTREEITEM, QString>>& out)
{
    // Pre-order: a folder comes before its children. Paths start with "/" and leave out the root's
    // "store" text.
    for (HTREEITEM child = tree.GetChildItem(parent); child; child = tree.GetNextSiblingItem(child)) {
        const QString childPath = path + QLatin1Char('/') + tree.GetItemText(child);
        out.emplace_back(child, childPath);
        CollectFolders(tree, child, childPath, out);
    }
}

} // namespace

bool SaveStoreFolder(const QString& storePath, const QString& folderSuffix, const DeliverItem& deliver,
                     std::vector<CWalkedItem>& items, QString& error, const OpenRunTargets& openTargets)
{
    QTemporaryDir work;
    COstStore store(work.path() + QLatin1Char('/'));
    if (!store.Open(storePath)) {
        error = QStringLiteral("cannot open ") + storePath;
        return false;
    }
    CTreeCtrl tree;
    store.m_hRootItem = tree.InsertItem(QStringLiteral("store"), 9, 9);
    store.Scan(&tree, false, QString());
    std::vector<std::pair<HTREEITEM, QString>> folders;
    CollectFolders(tree, store.m_hRootItem, QString(), folders);
    CTestEmlWriter writer(deliver, items);
    store.m_pMessageWriter = &writer;
    store.m_pItemGrid = nullptr;
    // Released before the store goes, as at a run's end.
    CRunHandOver run(store);
    // Returning here leaves items untouched and the store unwalked.
    if (openTargets && !openTargets(run, error))
        return false;
    bool found = false;
    for (const auto& [item, path] : folders) {
        // A plain suffix match: "/Personal" matches "/Top/Personal" but not "/Top/MyPersonal".
        if (!folderSuffix.isEmpty() && !path.endsWith(folderSuffix))
            continue;
        // Skips tree entries the store does not index as folders.
        if (store.FindFolderIndex(item) < 0)
            continue;
        found = true;
        store.LoadFolderMessages(item, nullptr, 0, 0, nullptr);
        // With a suffix, only the first matching folder is saved.
        if (!folderSuffix.isEmpty())
            break;
    }
    if (!found)
        error = QStringLiteral("no folder ") + folderSuffix;
    return found;
}

QString FileTimeAsInternalDate(uint64_t fileTime)
{
    // FILETIME counts 100 ns ticks from 1601. Integer division drops fractions of a second before
    // shifting to the Unix epoch.
    const qint64 seconds = static_cast<qint64>(fileTime / kFileTimeTicksPerSecond) - kSecondsFrom1601To1970;
    return QString::fromLatin1(CImapClient::FormatInternalDate(QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC)));
}
