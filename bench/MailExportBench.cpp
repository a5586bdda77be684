// Appends of 1,000 synthetic messages to dovecot on loopback over TLS, and
// 1,000 writes into a folder of our local mail store (each synced to disk).
// The account's connection and login as the settings page's test login and
// each run make it, on dovecot's STARTTLS port and on its implicit-TLS port
// (not 993, so the mode is not known from the port).
//   ./build/bench/MailExportBench
#include "DovecotServer.h"
#include "MailTestSupport.h"

#include "export/ImapUpload.h"
#include "export/OeStoreNamespace.h"
#include "platform/net/ImapClient.h"
#include "store/OstStore.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr int kMessages = 1000;

void EnsureApp()
{
    static int argc = 1;
    static char name[] = "MailExportBench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
}

QByteArray SyntheticMessage(int64_t size)
{
    QByteArray eml = "From: Bench <bench@example.invalid>\r\nTo: you@example.invalid\r\n"
                     "Subject: Benchmark message\r\nMIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\n";
    while (eml.size() < size)
        eml += "The quick brown fox jumps over the lazy dog, again and again and again.\r\n";
    return eml;
}

// One dovecot for every benchmark here; null (with the reason given to
// state) when it cannot start.
const CDovecotServer* Dovecot(benchmark::State& state)
{
    static CDovecotServer server;
    static const bool started = server.Start();
    if (!started) {
        state.SkipWithError(server.Error().toUtf8().constData());
        return nullptr;
    }
    return &server;
}

void BM_ImapAppend(benchmark::State& state)
{
    EnsureApp();
    const CDovecotServer* dovecot = Dovecot(state);
    if (!dovecot)
        return;
    const CDovecotServer& server = *dovecot;
    CImapClient client;
    if (OpenImapAccount(client, QStringLiteral("localhost"), server.StartTlsPort(),
                        CDovecotServer::User(), CDovecotServer::Password())
        != ImapOpenResult::Ok) {
        state.SkipWithError("no login");
        return;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("item.eml"));
    const QByteArray eml = SyntheticMessage(state.range(0));
    WriteTestFile(path, eml);
    COstStore store(dir.filePath(QStringLiteral("work/")));
    store.m_pImap = &client;
    store.m_itemInfo.m_strSubject = QStringLiteral("Benchmark message");
    store.m_itemInfo.m_deliveryTime = 130'000'000'000'000'000ULL;
    int64_t sent = 0;
    for (auto _ : state)
        for (int i = 0; i < kMessages; ++i)
            sent += UploadItemToImap(store, path) ? 1 : 0;
    client.Logout();
    state.counters["messages/s"] = benchmark::Counter(static_cast<double>(sent), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(sent * eml.size());
}

// range(0): 1 for the implicit-TLS port, 0 for the STARTTLS port.
void BM_ImapConnect(benchmark::State& state)
{
    EnsureApp();
    const CDovecotServer* server = Dovecot(state);
    if (!server)
        return;
    const quint16 port = state.range(0) != 0 ? server->ImplicitTlsPort() : server->StartTlsPort();
    for (auto _ : state) {
        CImapClient client;
        if (OpenImapAccount(client, QStringLiteral("localhost"), port, CDovecotServer::User(), CDovecotServer::Password())
            != ImapOpenResult::Ok) {
            state.SkipWithError("no login");
            return;
        }
        client.Logout();
    }
}

void BM_StoreFolderWrite(benchmark::State& state)
{
    EnsureApp();
    QTemporaryDir dir;
    std::unique_ptr<CStoreFolder> folder = OpenStoreFolderById(1, dir.filePath(QStringLiteral("mail")));
    if (!folder) {
        state.SkipWithError("no store");
        return;
    }
    const QString path = dir.filePath(QStringLiteral("item.eml"));
    const QByteArray eml = SyntheticMessage(state.range(0));
    WriteTestFile(path, eml);
    COstStore store(dir.filePath(QStringLiteral("work/")));
    store.m_pStoreFolder = folder.get();
    int64_t written = 0;
    for (auto _ : state)
        for (int i = 0; i < kMessages; ++i)
            written += store.WriteToStoreFolder(path) ? 1 : 0;
    state.counters["messages/s"] = benchmark::Counter(static_cast<double>(written), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(written * eml.size());
}

} // namespace

BENCHMARK(BM_ImapAppend)->Arg(4 * 1024)->Arg(64 * 1024)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImapConnect)->ArgName("implicit")->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StoreFolderWrite)->Arg(4 * 1024)->Arg(64 * 1024)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
