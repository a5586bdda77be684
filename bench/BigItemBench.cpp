// One message with a 1 GiB attachment saved to EML, MBOX, MSG and PST by the
// real save run (the real composer, the conversion engine program where the
// type needs it). Reports each process's peak memory: the saving program's
// and the engine's, and MB/s of attachment.
//
// The store (BigItemBench.pst) and the outputs (BigItemBench.out/<type>) are
// written to the working folder and kept, with the attachment's SHA-256 in
// BigItemBench.sha256, so bench/big-item-check.py can read them back with
// other readers. Each save runs in a process of its own, forked before
// anything big is held, so that its peak is its own. OST_BIG_ITEM_MIB sets
// the attachment's size in MiB (1024 unless set).
#include "MailStoreWriter.h"
#include "StoreBuilder.h"
#include "StoreFileWriter.h"
#include "SaveRunInChild.h"
#include "TestMailItem.h"

#include "export/ItemComposer.h"
#include "export/SaveRun.h"
#include "platform/TreeCtrl.h"
#include "platform/WorkFolders.h"
#include "properties/ItemRendering.h"
#include "store/OstStore.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

uint64_t AttachmentBytes()
{
    const QByteArray mib = qgetenv("OST_BIG_ITEM_MIB");
    return (mib.isEmpty() ? 1024 : mib.toULongLong()) << 20;
}

QString WorkPath(const QString& name) { return QDir::current().absoluteFilePath(name); }

// Bytes that do not repeat in any short period, as a real file's would not.
QByteArray AttachmentData(uint64_t size)
{
    QByteArray data(static_cast<qsizetype>(size), Qt::Uninitialized);
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (qsizetype at = 0; at < data.size(); ++at) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        data[at] = static_cast<char>(state);
    }
    return data;
}

// In a process of its own, so its gigabytes never count in a save's peak.
bool WriteStore(const QString& path)
{
    const pid_t pid = fork();
    if (pid == 0) {
        CTestMailItem item;
        item.subject = QStringLiteral("A big attachment");
        item.senderName = QStringLiteral("Sender");
        item.senderAddress = QStringLiteral("sender@example.com");
        item.body = QStringLiteral("The file is attached.\r\n");
        item.deliveryTime = 0x01D3B58F6B1E0000ull;
        item.recipients.push_back({QStringLiteral("Reader"), QStringLiteral("reader@example.com")});
        CTestAttachment attachment;
        attachment.name = QStringLiteral("big.bin");
        attachment.data = AttachmentData(AttachmentBytes());
        item.attachments.push_back(attachment);
        QFile sha(path + QStringLiteral(".sha256"));
        if (!sha.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || sha.write(QCryptographicHash::hash(attachment.data, QCryptographicHash::Sha256).toHex() + '\n') < 0)
            _exit(1);
        sha.close();
        QFile::remove(path);
        CStoreFileWriter file;
        if (!file.Create(path))
            _exit(1);
        CStoreBuilder builder{CStoreBuilderOptions()};
        builder.SetBlockSink(&file);
        CMailStoreWriter writer(builder, QStringLiteral("BigItemBench"));
        const uint32_t inbox = writer.AddFolder(kMailIpmSubtreeNid, QStringLiteral("Inbox"));
        {
            CNodeContent content = MailItemNodeContent(item, false);
            item.attachments.clear();
            attachment.data.clear();
            writer.AddMessage(inbox, content);
        }
        writer.Finish();
        _exit(file.Finish(builder) ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Private work folders of this run (every save inherits them): the user's
// are shared with every other run of the program and its tests, which clear
// the item files there while a save still reads them.
bool UsePrivateWorkFolders()
{
    static QTemporaryDir root;
    const QString run = root.filePath(QStringLiteral("run"));
    const QString cache = root.filePath(QStringLiteral("cache"));
    return root.isValid() && QDir().mkpath(run) && QDir().mkpath(cache)
           && qputenv("XDG_RUNTIME_DIR", QFile::encodeName(run)) && qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
}

const QString& StorePath()
{
    static const QString path = [] {
        if (!UsePrivateWorkFolders())
            return QString();
        const QString file = WorkPath(QStringLiteral("BigItemBench.pst"));
        return WriteStore(file) ? file : QString();
    }();
    return path;
}

void SaveBigItem(benchmark::State& state, int saveType, const char* typeName)
{
    if (StorePath().isEmpty()) {
        state.SkipWithError("the store was not written");
        return;
    }
    const QString dest = WorkPath(QStringLiteral("BigItemBench.out/%1").arg(QLatin1String(typeName)));
    CPeaks peaks;
    for (auto _ : state) {
        state.PauseTiming();
        QDir(dest).removeRecursively();
        QDir().mkpath(dest);
        state.ResumeTiming();
        if (!SaveInChild(StorePath(), saveType, dest, peaks) || peaks.saved != 1)
            state.SkipWithError("the item was not saved");
    }
    state.counters["program peak MB"] = static_cast<double>(peaks.programKb) / 1024.0;
    state.counters["engine peak MB"] = static_cast<double>(peaks.engineKb) / 1024.0;
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(AttachmentBytes()) / 1e6 * state.iterations(),
                                                benchmark::Counter::kIsRate);
}

void BM_BigItemEml(benchmark::State& state) { SaveBigItem(state, kSaveTypeEml, "eml"); }
void BM_BigItemMbox(benchmark::State& state) { SaveBigItem(state, kSaveTypeMbox, "mbox"); }
void BM_BigItemMsg(benchmark::State& state) { SaveBigItem(state, kSaveTypeMsg, "msg"); }
void BM_BigItemPst(benchmark::State& state) { SaveBigItem(state, kSaveTypePst, "pst"); }

BENCHMARK(BM_BigItemEml)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_BigItemMbox)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_BigItemMsg)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_BigItemPst)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace
