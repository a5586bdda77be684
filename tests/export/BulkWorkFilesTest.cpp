// Where a scan, a listing and a save make their bulk work files: the disk
// lists, the raw index and the item work files (attachments included) go to
// the private folder under the user's cache folder, on disk, even with a
// runtime folder at hand, which holds only the small fixed-name files; and
// nothing is left in the cache folder afterwards. The folders are watched
// with inotify, so files made and removed at once are seen too.
#include "EngineTestSupport.h"
#include "ListingTestSupport.h"
#include "MailStoreWriter.h"
#include "TestMailItem.h"

#include "export/ItemComposer.h"
#include "export/SaveRun.h"
#include "platform/ItemGrid.h"
#include "platform/TreeCtrl.h"
#include "platform/WorkFolders.h"
#include "properties/ItemRendering.h"
#include "store/OstStore.h"

#include <QDirIterator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// Names made in watched folders (created or moved in), by folder.
class CCreationWatch
{
public:
    CCreationWatch() : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    ~CCreationWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool Watch(const QString& folder)
    {
        const int wd = ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_CREATE | IN_MOVED_TO);
        if (wd < 0)
            return false;
        m_folders[wd] = folder;
        return true;
    }
    // Reads what has come since the last call.
    void Collect()
    {
        alignas(inotify_event) char buffer[65536];
        ssize_t n = 0;
        while ((n = ::read(m_fd, buffer, sizeof buffer)) > 0) {
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->len > 0 && m_folders.count(event->wd))
                    m_created[m_folders[event->wd]] << QString::fromLocal8Bit(event->name);
                EXPECT_FALSE(event->mask & IN_Q_OVERFLOW);
                at += sizeof(inotify_event) + event->len;
            }
        }
    }
    QStringList Created(const QString& folder) const
    {
        const auto found = m_created.find(folder);
        return found == m_created.end() ? QStringList() : found->second;
    }

private:
    int m_fd;
    std::map<int, QString> m_folders;
    std::map<QString, QStringList> m_created;
};

class CEnvironment
{
public:
    CEnvironment(const char* name, const QString& value) : m_name(name), m_old(qgetenv(name))
    {
        qputenv(name, QFile::encodeName(value));
    }
    ~CEnvironment() { qputenv(m_name, m_old); }

private:
    const char* m_name;
    QByteArray m_old;
};

QStringList FilesBelow(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

// Two messages with attachments, and a deleted one the raw scan finds.
void WriteStore(const QString& path)
{
    CStoreBuilder builder{CStoreBuilderOptions()};
    CMailStoreWriter writer(builder, QStringLiteral("Bulk"));
    const uint32_t inbox = writer.AddFolder(kMailIpmSubtreeNid, QStringLiteral("Inbox"));
    for (int i = 0; i < 3; ++i) {
        CTestMailItem item;
        item.subject = QStringLiteral("Message %1").arg(i);
        item.senderName = QStringLiteral("Sender");
        item.senderAddress = QStringLiteral("sender@example.com");
        item.body = QStringLiteral("Body %1").arg(i);
        item.attachments.push_back({QStringLiteral("data%1.bin").arg(i), QByteArray(20000 + i, 'a' + i), 1u, nullptr});
        const uint32_t nid = writer.AddMessage(inbox, MailItemNodeContent(item, false));
        if (i == 2)
            builder.DeleteNode(nid);
    }
    writer.Finish();
    ASSERT_TRUE(builder.Build().WriteToFile(path));
}

TEST(BulkWorkFiles, MadeInTheCacheFolderAndNotLeftThere)
{
    ExportTestApp();
    QTemporaryDir runtime, cache, dest, storeDir;
    const QString storePath = storeDir.filePath(QStringLiteral("bulk.pst"));
    WriteStore(storePath);
    const CEnvironment runtimeVariable("XDG_RUNTIME_DIR", runtime.path());
    const CEnvironment cacheVariable("XDG_CACHE_HOME", cache.path());

    const QString runtimeRoot = runtime.path() + QStringLiteral("/quorlin/");
    const QString cacheRoot = cache.path() + QStringLiteral("/quorlin/");
    ASSERT_EQ(PrivateRootFolder(), runtimeRoot);
    const QString programTemp = GetProgramTempFolder();
    EXPECT_EQ(programTemp, runtimeRoot + QStringLiteral("Temp/"));
    const QString work = GetTempWorkFolder(QString());
    ASSERT_EQ(work, cacheRoot + QStringLiteral("tempjj32125/"));
    EXPECT_EQ(GetUserTempFolder(), cacheRoot);
    CCreationWatch watch;
    for (const QString& folder : {runtimeRoot, programTemp, cacheRoot, work})
        ASSERT_TRUE(watch.Watch(folder)) << folder.toStdString();

    {
        auto store = std::make_unique<COstStore>(work);
        CItemRendering renderer;
        store->m_pRenderer = &renderer;
        ASSERT_TRUE(store->Open(storePath));
        CTreeCtrl tree;
        store->m_hRootItem = tree.InsertItem(storePath, 9, 9);
        store->Scan(&tree, false, QString());
        watch.Collect();
        EXPECT_FALSE(watch.Created(cacheRoot).isEmpty()) << "the scan's lists and raw index";

        CItemGrid grid;
        MakeItemGridColumns(grid);
        std::vector<HTREEITEM> pending{store->m_hRootItem};
        while (!pending.empty()) {
            const HTREEITEM item = pending.back();
            pending.pop_back();
            if (item != store->m_hRootItem)
                store->LoadFolderMessages(item, &grid, 10, 0, nullptr);
            for (HTREEITEM child = tree.GetChildItem(item); child; child = tree.GetNextSiblingItem(child))
                pending.push_back(child);
        }

        for (const int type : {kSaveTypeEml, kSaveTypePst}) {
            CSaveRun run(*store);
            run.m_hStartItem = store->m_hRootItem;
            run.m_nSaveType = type;
            run.m_strSaveFolder = dest.filePath(QString::number(type));
            ASSERT_TRUE(QDir().mkpath(run.m_strSaveFolder));
            const std::unique_ptr<CMessageWriter> composer = MakeItemComposer(&run);
            run.m_pComposer = composer.get();
            const CSaveRunResult result = run.Run();
            EXPECT_GE(result.m_nSaved, 2u) << type;
            EXPECT_FALSE(FilesBelow(run.m_strSaveFolder).isEmpty()) << type;
        }
        watch.Collect();
        EXPECT_FALSE(watch.Created(work).isEmpty()) << "the items' work files";
    }

    // The runtime folder holds only the fixed-name files of the link to the
    // conversion engine (a PST run whose items each have a folder of their
    // own in the cache folder makes none there).
    EXPECT_EQ(watch.Created(runtimeRoot), QStringList());
    for (const QString& name : watch.Created(programTemp))
        EXPECT_TRUE(name == QStringLiteral("11comtextjj.t") || name == QStringLiteral("11comtextjj.tProp"))
            << name.toStdString();
    EXPECT_EQ(FilesBelow(cacheRoot), QStringList());
}

} // namespace
