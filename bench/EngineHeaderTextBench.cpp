// Encoded words in big headers: the engine's joining of base64 runs, the
// composer's decoding of a subject, the store's reading of a From field, and
// the engine reading an item whose subject is that header and writing it as
// TXT. Each on a header of 64 KB, 256 KB and 1 MB made of word openings
// ("=?utf-8?B?...") none of which is closed, the shape that once cost time
// in the square of the header's length, and on one made of whole words.
// Then what choosing GMime's reading costs the engine on a big EML.
#include "BenchProcess.h"
#include "engine/EngineItem.h"
#include "engine/HeaderText.h"
#include "engine/ItemWriters.h"
#include "export/GMimeSupport.h"
#include "store/MessageSummary.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

namespace {

QCoreApplication* App()
{
    return CoreApp("EngineHeaderTextBench");
}

enum Shape { kUnclosed = 0, kWhole = 1 };

// A header value of about size bytes, folded every few words.
QByteArray HeaderValue(int64_t size, int shape)
{
    const QByteArray word = shape == kUnclosed ? QByteArray("=?utf-8?B?QUJD ") : QByteArray("=?utf-8?B?QUI=?= ");
    QByteArray value;
    value.reserve(size + 64);
    for (int n = 1; value.size() < size; ++n)
        value += n % 4 == 0 ? word.trimmed() + "\r\n " : word;
    return value.trimmed();
}

void SetCounters(benchmark::State& state, int64_t bytes)
{
    state.SetBytesProcessed(state.iterations() * bytes);
}

void JoinRuns(benchmark::State& state)
{
    const QByteArray value = HeaderValue(state.range(0), int(state.range(1)));
    for (auto _ : state)
        benchmark::DoNotOptimize(JoinEncodedWordRuns(value));
    SetCounters(state, value.size());
}

void DecodeSubject(benchmark::State& state)
{
    const QByteArray value = HeaderValue(state.range(0), int(state.range(1)));
    for (auto _ : state)
        benchmark::DoNotOptimize(DecodeHeaderText(value));
    SetCounters(state, value.size());
}

void ReadFromField(benchmark::State& state)
{
    const QString headers = QString::fromLatin1("From: " + HeaderValue(state.range(0), int(state.range(1)))
                                                 + "\r\nSubject: x\r\n\r\n");
    for (auto _ : state)
        benchmark::DoNotOptimize(ParseMimeText(headers));
    SetCounters(state, headers.size());
}

// The engine's route for a TXT output, in memory: the item read from its
// EML, then its text written.
void EngineItemToText(benchmark::State& state)
{
    App();
    const QByteArray eml = "From: a@example.com\r\nTo: b@example.com\r\nSubject: "
                         + HeaderValue(state.range(0), int(state.range(1)))
                         + "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\nbody\r\n";
    for (auto _ : state) {
        CEngineItem item;
        QString reason;
        if (!LoadItemFromEml(eml, item, reason)) {
            state.SkipWithError("the item was not read");
            return;
        }
        benchmark::DoNotOptimize(FormatItemText(item));
    }
    SetCounters(state, eml.size());
}

// An EML of a 256 MB attachment, the size the engine reads in parts: the
// reckoning of its encoded words, a pass over the file before GMime's, set
// beside the engine's whole reading of it.
const QString& BigEml()
{
    static QTemporaryDir folder;
    static const QString path = [] {
        const QString made = folder.filePath(QStringLiteral("big.eml"));
        QFile file(made);
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        file.write("From: a@example.com\r\nSubject: =?utf-8?B?QUJD?= big\r\nMIME-Version: 1.0\r\n"
                   "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n"
                   "body\r\n--b\r\nContent-Type: application/octet-stream; name=\"x.bin\"\r\n"
                   "Content-Transfer-Encoding: base64\r\n\r\n");
        QByteArray line = QByteArray(57, '\x5a').toBase64() + "\r\n";
        QByteArray chunk;
        while (chunk.size() < (1 << 20))
            chunk += line;
        for (int i = 0; i < 256; ++i)
            file.write(chunk);
        file.write("--b--\r\n");
        return made;
    }();
    return path;
}

void ReckonBigFile(benchmark::State& state)
{
    const int fd = open(QFile::encodeName(BigEml()).constData(), O_RDONLY);
    for (auto _ : state)
        benchmark::DoNotOptimize(ParserOptionsForFile(fd));
    SetCounters(state, lseek(fd, 0, SEEK_END));
    close(fd);
}

void LoadBigFile(benchmark::State& state)
{
    App();
    for (auto _ : state) {
        CEngineItem item;
        QString reason;
        if (!LoadItemFromEmlFile(BigEml(), false, item, reason, false)) {
            state.SkipWithError("the item was not read");
            return;
        }
    }
    SetCounters(state, QFileInfo(BigEml()).size());
}

void Sizes(benchmark::internal::Benchmark* bench)
{
    bench->ArgNames({"bytes", "whole"})->Unit(benchmark::kMillisecond);
    for (const int shape : {kUnclosed, kWhole})
        for (const int64_t size : {int64_t(64) << 10, int64_t(256) << 10, int64_t(1) << 20})
            bench->Args({size, shape});
}

} // namespace

BENCHMARK(JoinRuns)->Apply(Sizes);
BENCHMARK(DecodeSubject)->Apply(Sizes);
BENCHMARK(ReadFromField)->Apply(Sizes);
BENCHMARK(EngineItemToText)->Apply(Sizes);
BENCHMARK(ReckonBigFile)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadBigFile)->Unit(benchmark::kMillisecond);
