// The PST writer's memory as the saved store grows: 100,000 to 1,000,000
// ordinary messages (a 1 KB body, one recipient, every tenth with a 2 KB
// attachment), 1,000 a folder, added as the engine adds them. Reports the
// process's peak resident memory above what it held before the file was
// opened, that per message, and messages/s. Whatever the writer keeps per
// item shows here as memory that grows with the store.
#include "BenchProcess.h"
#include "engine/EngineItem.h"
#include "engine/PstWriter.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

namespace {

constexpr int kMessagesAFolder = 1000;
constexpr int kAttachmentEvery = 10;
constexpr int kAttachmentBytes = 2048;

QCoreApplication* App()
{
    return CoreApp("EnginePstMemoryBench");
}

CEngineItem Item(int i)
{
    CEngineItem item;
    item.subject = QStringLiteral("Message %1").arg(i);
    item.fromName = QStringLiteral("Sender %1").arg(i % 97);
    item.fromAddress = QStringLiteral("sender%1@example.com").arg(i % 97);
    item.from = item.fromName + QStringLiteral(" <") + item.fromAddress + QLatin1Char('>');
    item.to = QStringLiteral("Reader <reader@example.com>");
    item.recipients.append({RecipientType::To, QStringLiteral("Reader"), QStringLiteral("reader@example.com")});
    item.date = QDateTime::fromSecsSinceEpoch(1520370540 + i, QTimeZone::utc());
    item.messageId = QStringLiteral("<m%1@example.com>").arg(i);
    for (int line = 0; item.textBody.size() < 1024; ++line)
        item.textBody += QStringLiteral("Line %1 of message %2, some ordinary text.\r\n").arg(line).arg(i);
    if (i % kAttachmentEvery == 0) {
        CEngineAttachment attachment;
        attachment.name = QStringLiteral("data%1.bin").arg(i);
        attachment.mimeType = QStringLiteral("application/octet-stream");
        attachment.data = QByteArray(kAttachmentBytes, static_cast<char>(i & 0xFF));
        item.attachments.append(attachment);
    }
    return item;
}

void BM_PstWriterMemory(benchmark::State& state)
{
    App();
    const int messages = static_cast<int>(state.range(0));
    double peakMb = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        ResetPeak();
        const long before = StatusKb("VmRSS");
        CPstWriter writer;
        QString path, reason;
        bool made = false;
        if (!writer.Open(dir.path(), QStringLiteral("bench.pst"), path, made, reason)) {
            state.SkipWithError(qPrintable(reason));
            return;
        }
        for (int i = 0; i < messages; ++i) {
            if (i % kMessagesAFolder == 0)
                writer.SelectFolder(QStringLiteral("Folder %1").arg(i / kMessagesAFolder, 4, 10, QLatin1Char('0')), 1);
            if (!writer.AddItem(Item(i), reason)) {
                state.SkipWithError(qPrintable(reason));
                return;
            }
        }
        if (!writer.Close(reason)) {
            state.SkipWithError(qPrintable(reason));
            return;
        }
        peakMb = static_cast<double>(StatusKb("VmHWM") - before) / 1024.0;
        state.counters["file MB"] = static_cast<double>(QFile(path).size()) / (1 << 20);
    }
    state.counters["peak MB"] = peakMb;
    state.counters["bytes/message"] = peakMb * (1 << 20) / messages;
    state.counters["messages/s"] = benchmark::Counter(static_cast<double>(messages), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_PstWriterMemory)->Arg(100'000)->Arg(250'000)->Arg(1'000'000)->Unit(benchmark::kSecond)
    ->Iterations(1)->UseRealTime();

} // namespace
