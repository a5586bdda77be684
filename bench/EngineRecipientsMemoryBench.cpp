// The conversion engine's memory on items whose recipients no message of a
// real sender has: an item info file of 1,000,000 recipient lines, and one
// whose one recipient has a name of 100 MB, converted to MSG, PST and MHT as
// the engine program converts them (its records handled in this process).
// Reports the process's peak resident memory above what it held before the
// conversion, the seconds it took, and whether the item was written (1) or
// refused with its reason (0, the reason as its label). An item at the engine's limits (its most
// recipients, its most recipient text) shows what a legitimate big item
// costs.
#include "BenchProcess.h"
#include "engine/ConversionEngine.h"
#include "store/EngineRecords.h"
#include "store/ItemInfo.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

QCoreApplication* App()
{
    return CoreApp("EngineRecipientsMemoryBench");
}

const char kEml[] = "From: Sender <sender@example.com>\r\nTo: Reader <reader@example.com>\r\n"
                    "Subject: A message to many\r\nDate: Tue, 6 Mar 2018 21:09:00 +0000\r\n"
                    "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nRead by all of you.\r\n";

// The info file's text with count recipient rows of nameChars-character
// names, as UTF-16LE.
QByteArray InfoFile(qsizetype count, qsizetype nameChars)
{
    CItemInfo info;
    info.m_strSubject = QStringLiteral("A message to many");
    info.m_deliveryTime = 0x01D3B58F6B1E0000ull;
    info.m_strMessageClass = QStringLiteral("IPM.Note");
    for (qsizetype i = 0; i < count; ++i) {
        QString name = QStringLiteral("Reader %1 ").arg(i);
        if (nameChars > name.size())
            name += QString(nameChars - name.size(), QLatin1Char('n'));
        info.m_recipients.append(
            {static_cast<uint32_t>(1 + i % 3), name, QStringLiteral("reader%1@example.com").arg(i)});
    }
    const QString text = info.FormatInfoText();
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

void Convert(benchmark::State& state, int32_t code, qsizetype count, qsizetype nameChars)
{
    App();
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source"));
    const QString infoFolder = dir.filePath(QStringLiteral("info"));
    QDir().mkpath(source);
    QDir().mkpath(infoFolder);
    {
        QFile eml(QDir(source).filePath(QStringLiteral("EmlFile.Eml")));
        QFile info(QDir(infoFolder).filePath(QStringLiteral("11comtextjj.t")));
        QFile dump(QDir(infoFolder).filePath(QStringLiteral("11comtextjj.tProp")));
        if (!eml.open(QIODevice::WriteOnly) || eml.write(kEml) < 0 || !info.open(QIODevice::WriteOnly)
            || info.write(InfoFile(count, nameChars)) < 0 || !dump.open(QIODevice::WriteOnly)) {
            state.SkipWithError("the item's files were not written");
            return;
        }
    }
    double peakMb = 0;
    bool written = false;
    QString reason;
    for (auto _ : state) {
        const QString output = dir.filePath(QStringLiteral("out"));
        QDir(output).removeRecursively();
        QDir().mkpath(output);
        ResetPeak();
        const long before = StatusKb("VmRSS");
        {
            CConversionEngine engine([&reason](uint32_t kind, const QByteArray& payload) {
                EngineStringsReport report;
                if (kind == ENGINE_REPORT_STRINGS && ParseStringsReport(payload, report) && report.second != kPstCreatedText)
                    reason = report.second;
            });
            engine.m_strInfoFolder = infoFolder + QLatin1Char('/');
            QByteArray record;
            QString error;
            if (code == kConvertPst) {
                EngineOpenPstRecord open;
                open.outputFolder = output;
                open.pstName = QStringLiteral("BENCH.PST");
                BuildOpenPstRecord(open, record, error);
                engine.HandleRecord({ENGINE_CMD_OPEN_PST, record});
                BuildFolderRecord({QStringLiteral("Inbox"), 1}, record, error);
                engine.HandleRecord({ENGINE_CMD_SELECT_FOLDER, record});
            }
            const QString outputPath = code == kConvertPst ? QString() : QDir(output).filePath(QStringLiteral("1.out"));
            reason.clear();
            BuildConvertRecord({source + QLatin1Char('/'), outputPath, code}, record, error);
            engine.HandleRecord({ENGINE_CMD_CONVERT, record});
            written = reason.isEmpty();
            engine.HandleRecord({ENGINE_CMD_CLOSE, QByteArray()});
        }
        peakMb = static_cast<double>(StatusKb("VmHWM") - before) / 1024.0;
    }
    state.counters["peak MB"] = peakMb;
    state.counters["written"] = written ? 1 : 0;
    if (!written)
        state.SetLabel(reason.toStdString());
}

constexpr qsizetype kMillion = 1'000'000;
// 100 MB of UTF-16 in the info file.
constexpr qsizetype kHundredMb = qsizetype(50) << 20;

void BM_MillionLinesMsg(benchmark::State& state) { Convert(state, kConvertMsg, kMillion, 0); }
void BM_MillionLinesPst(benchmark::State& state) { Convert(state, kConvertPst, kMillion, 0); }
void BM_MillionLinesMht(benchmark::State& state) { Convert(state, kConvertMht, kMillion, 0); }
void BM_HugeNameMsg(benchmark::State& state) { Convert(state, kConvertMsg, 1, kHundredMb); }
void BM_HugeNamePst(benchmark::State& state) { Convert(state, kConvertPst, 1, kHundredMb); }
void BM_HugeNameMht(benchmark::State& state) { Convert(state, kConvertMht, 1, kHundredMb); }
// As many recipients as the engine takes, their names long enough to bring
// their text close to the most it takes (an address is at most 23
// characters here).
constexpr qsizetype kLimitNameChars = kMaxEngineRecipientText / kMaxEngineRecipients - 24;
void BM_AtTheLimitsMsg(benchmark::State& state) { Convert(state, kConvertMsg, kMaxEngineRecipients, kLimitNameChars); }
void BM_AtTheLimitsPst(benchmark::State& state) { Convert(state, kConvertPst, kMaxEngineRecipients, kLimitNameChars); }
void BM_AtTheLimitsMht(benchmark::State& state) { Convert(state, kConvertMht, kMaxEngineRecipients, kLimitNameChars); }

#define ONCE Unit(benchmark::kSecond)->Iterations(1)->UseRealTime()
BENCHMARK(BM_MillionLinesMsg)->ONCE;
BENCHMARK(BM_MillionLinesPst)->ONCE;
BENCHMARK(BM_MillionLinesMht)->ONCE;
BENCHMARK(BM_HugeNameMsg)->ONCE;
BENCHMARK(BM_HugeNamePst)->ONCE;
BENCHMARK(BM_HugeNameMht)->ONCE;
BENCHMARK(BM_AtTheLimitsMsg)->ONCE;
BENCHMARK(BM_AtTheLimitsPst)->ONCE;
BENCHMARK(BM_AtTheLimitsMht)->ONCE;

} // namespace
