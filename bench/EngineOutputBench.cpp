// The conversion engine writing a synthetic 10,000-message folder (text and
// HTML bodies, every tenth message with a 100 KB attachment) into one PST and
// into MSG files: the engine alone (records handled in this process, its
// input files written per item as the save run writes them) and the chain
// through the link to the engine program. Messages/s and MB/s of EML input.
//
// Set OST_BENCH_KEEP_PST to a path to keep the PST of the last run there
// (bench/readpst-time.sh times readpst on it).
#include "engine/ConversionEngine.h"
#include "platform/WorkFolders.h"
#include "store/EngineLink.h"
#include "store/EngineRecords.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace {

constexpr int kMessages = 10000;
constexpr int kAttachmentEvery = 10;
constexpr int kAttachmentBytes = 100 * 1024;

QCoreApplication* App()
{
    static int argc = 1;
    static char name[] = "EngineOutputBench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    // A private root of our own (the engine inherits it): the user's program
    // temp folder is shared with every other run of the program and its
    // tests, which remove the item files there while this run needs them.
    static QTemporaryDir root;
    static const bool rooted = root.isValid() && qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root.path()));
    (void)rooted;
    return app;
}

QByteArray Eml(int i)
{
    QByteArray eml = "From: Sender " + QByteArray::number(i % 97) + " <sender" + QByteArray::number(i % 97)
                   + "@example.com>\r\nTo: Reader <reader@example.com>, other@example.com\r\nSubject: Message "
                   + QByteArray::number(i) + "\r\nDate: Tue, 06 Mar 2018 21:09:00 +0000\r\nMessage-ID: <m"
                   + QByteArray::number(i) + "@example.com>\r\nMIME-Version: 1.0\r\n"
                     "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\n"
                     "Content-Type: multipart/alternative; boundary=\"b2\"\r\n\r\n--b2\r\n"
                     "Content-Type: text/plain; charset=utf-8\r\n\r\n";
    for (int line = 0; line < 20; ++line)
        eml += "Line " + QByteArray::number(line) + " of message " + QByteArray::number(i) + ", some ordinary text.\r\n";
    eml += "--b2\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<html><body>";
    for (int line = 0; line < 20; ++line)
        eml += "<p>Line " + QByteArray::number(line) + " of <b>message</b> " + QByteArray::number(i) + "</p>\r\n";
    eml += "</body></html>\r\n--b2--\r\n";
    if (i % kAttachmentEvery == 0) {
        QByteArray data(kAttachmentBytes, 0);
        for (int k = 0; k < data.size(); ++k)
            data[k] = static_cast<char>((k * 131 + i) & 0xFF);
        eml += "--b1\r\nContent-Type: application/octet-stream; name=\"data.bin\"\r\n"
               "Content-Disposition: attachment; filename=\"data.bin\"\r\n"
               "Content-Transfer-Encoding: base64\r\n\r\n";
        const QByteArray base64 = data.toBase64();
        for (qsizetype at = 0; at < base64.size(); at += 76)
            eml += base64.mid(at, 76) + "\r\n";
    }
    eml += "--b1--\r\n";
    return eml;
}

QByteArray Utf16(const QString& text)
{
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

QByteArray Info(int i)
{
    return Utf16(QStringLiteral("EMAIL\r\nNO\r\n131647685400000000\r\nIPM.Note<SUBJECT>Message %1\r\n1\r\n-1\r\n1\r\n").arg(i));
}

const std::vector<QByteArray>& Emls(int64_t& totalBytes)
{
    static std::vector<QByteArray> emls;
    static int64_t total = 0;
    if (emls.empty())
        for (int i = 0; i < kMessages; ++i) {
            emls.push_back(Eml(i));
            total += emls.back().size();
        }
    totalBytes = total;
    return emls;
}

// As the save run does: the previous item's file goes, a new one is made.
// (Truncating it in place instead makes the file system write the old
// item's data out first, a wait the real chain does not have.)
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile::remove(path);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        file.write(bytes);
}

// The files the save run writes for one item before it calls the engine.
void WriteInputs(const QString& source, const QString& info, const QByteArray& eml, int i)
{
    WriteFile(source + "EmlFile.Eml", eml);
    WriteFile(info + "11comtextjj.t", Info(i));
    WriteFile(info + "11comtextjj.tProp", QByteArray());
}

void KeepPst(const QString& folder)
{
    const QByteArray keep = qgetenv("OST_BENCH_KEEP_PST");
    if (keep.isEmpty())
        return;
    QFile::remove(QString::fromLocal8Bit(keep));
    QFile::copy(QDir(folder).filePath("BENCH.PST"), QString::fromLocal8Bit(keep));
}

// Keeping the PST and removing the run's files (10,000 of them in the MSG
// runs) are no part of the output's cost: they are left out of the timing.
void Clear(benchmark::State& state, int32_t code, std::unique_ptr<QTemporaryDir>& work,
           std::unique_ptr<QTemporaryDir>& out)
{
    state.PauseTiming();
    if (code == kConvertPst)
        KeepPst(out->path());
    out.reset();
    work.reset();
    state.ResumeTiming();
}

void Report(benchmark::State& state, int64_t bytes)
{
    state.SetItemsProcessed(state.iterations() * kMessages);
    state.SetBytesProcessed(state.iterations() * bytes);
}

QByteArray Record(uint32_t kind, const QString& a, const QString& b, int32_t code)
{
    QByteArray record;
    QString error;
    if (kind == ENGINE_CMD_OPEN_PST)
        BuildOpenPstRecord({a, b, QString(), QString(), 0}, record, error);
    else if (kind == ENGINE_CMD_SELECT_FOLDER)
        BuildFolderRecord({a, code}, record, error);
    else
        BuildConvertRecord({a, b, code}, record, error);
    return record;
}

void EngineAlone(benchmark::State& state, int32_t code)
{
    App();
    int64_t bytes = 0;
    const std::vector<QByteArray>& emls = Emls(bytes);
    for (auto _ : state) {
        auto work = std::make_unique<QTemporaryDir>();
        auto out = std::make_unique<QTemporaryDir>();
        const QString source = work->path() + "/";
        CConversionEngine engine([](uint32_t, const QByteArray&) {});
        engine.m_strInfoFolder = source;
        if (code == kConvertPst) {
            engine.HandleRecord({ENGINE_CMD_OPEN_PST, Record(ENGINE_CMD_OPEN_PST, out->path(), "BENCH.PST", 0)});
            engine.HandleRecord({ENGINE_CMD_SELECT_FOLDER, Record(ENGINE_CMD_SELECT_FOLDER, "Inbox", QString(), 1)});
        }
        for (int i = 0; i < kMessages; ++i) {
            WriteInputs(source, source, emls[size_t(i)], i);
            const QString output = code == kConvertPst ? QString() : out->filePath(QString::number(i) + ".msg");
            engine.HandleRecord({ENGINE_CMD_CONVERT, Record(ENGINE_CMD_CONVERT, source, output, code)});
        }
        engine.HandleRecord({ENGINE_CMD_CLOSE, QByteArray()});
        Clear(state, code, work, out);
    }
    Report(state, bytes);
}

void ThroughLink(benchmark::State& state, int32_t code)
{
    App();
    int64_t bytes = 0;
    const std::vector<QByteArray>& emls = Emls(bytes);
    for (auto _ : state) {
        auto work = std::make_unique<QTemporaryDir>();
        auto out = std::make_unique<QTemporaryDir>();
        const QString source = work->path() + "/";
        const QString info = GetProgramTempFolder();
        CEngineLink link;
        if (!link.Start(out->path() + "/", code == kConvertPst ? QStringLiteral("BENCH.PST") : QString(), QString(),
                        QString(), nullptr, 0)) {
            state.SkipWithError("the engine did not start");
            return;
        }
        if (code == kConvertPst)
            link.SelectFolder(QStringLiteral("Inbox"), 1);
        for (int i = 0; i < kMessages; ++i) {
            WriteInputs(source, info, emls[size_t(i)], i);
            link.ConvertFile(source, code == kConvertPst ? QString() : out->filePath(QString::number(i) + ".msg"), code);
        }
        link.Close();
        Clear(state, code, work, out);
    }
    Report(state, bytes);
}

void BM_PstEngineAlone(benchmark::State& state) { EngineAlone(state, kConvertPst); }
void BM_MsgEngineAlone(benchmark::State& state) { EngineAlone(state, kConvertMsg); }
void BM_PstThroughLink(benchmark::State& state) { ThroughLink(state, kConvertPst); }
void BM_MsgThroughLink(benchmark::State& state) { ThroughLink(state, kConvertMsg); }

BENCHMARK(BM_PstEngineAlone)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_MsgEngineAlone)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_PstThroughLink)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_MsgThroughLink)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
