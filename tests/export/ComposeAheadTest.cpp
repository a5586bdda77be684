// export_samples: a save run composes its items ahead on worker threads
// (and, for MSG and the text formats, converts them there with engines of
// their own) while it delivers them in order. Every sample store is saved
// both ways, ahead and one item at a time: the same files under the same
// names with the same bytes, and the same end report. Multipart boundaries
// are random in every run, so they are compared by their order of
// appearance.
#include "EngineTestSupport.h"
#include "FixtureStores.h"
#include "SaveStoreDriver.h"
#include "store/ComposeAhead.h"
#include "store/EngineRecords.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <map>

namespace {

QByteArray WithNumberedBoundaries(QByteArray bytes)
{
    static const QRegularExpression kBoundary(QStringLiteral("boundary=\"?([^\";\\r\\n]+)\"?"));
    QList<QByteArray> seen;
    for (const QRegularExpressionMatch& match : kBoundary.globalMatch(QString::fromLatin1(bytes))) {
        const QByteArray boundary = match.captured(1).toLatin1();
        if (!seen.contains(boundary))
            seen.append(boundary);
    }
    for (qsizetype i = 0; i < seen.size(); ++i)
        bytes.replace(seen[i], "BOUNDARY-" + QByteArray::number(i));
    return bytes;
}

// Every file below folder by its path relative to it. A MSG file is its
// content as olefile reads it: the layout of its compound file is ours to
// choose, and its boundaries may lie in pieces across the file's sectors.
std::map<QString, QByteArray> FilesBelow(const QString& folder)
{
    std::map<QString, QByteArray> files;
    QStringList msgFiles;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(QLatin1String(".msg"))) {
            msgFiles << path;
            continue;
        }
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        files[QDir(folder).relativeFilePath(path)] = WithNumberedBoundaries(file.readAll());
    }
    if (msgFiles.isEmpty())
        return files;
    const QStringList digests = RunTool(QStringLiteral("/usr/bin/python3"),
                                        QStringList{QStringLiteral(OST_SOURCE_DIR "/tests/export/msg_digest.py")}
                                            + msgFiles)
                                    .split(QLatin1Char('\n'));
    EXPECT_EQ(digests.size(), msgFiles.size());
    for (qsizetype i = 0; i < msgFiles.size() && i < digests.size(); ++i)
        files[QDir(folder).relativeFilePath(msgFiles[i])] = digests[i].toLatin1();
    return files;
}

struct CSavedBothWays
{
    CDriverRun ahead;
    CDriverRun oneAtATime;
    std::map<QString, QByteArray> aheadFiles;
    std::map<QString, QByteArray> oneAtATimeFiles;
};

CSavedBothWays SaveBothWays(const QString& store, const QStringList& options, int workers)
{
    QTemporaryDir dir;
    CSavedBothWays saved;
    for (const bool ahead : {true, false}) {
        const QString out = dir.filePath(ahead ? QStringLiteral("ahead") : QStringLiteral("one"));
        EXPECT_TRUE(QDir().mkpath(out));
        QStringList args = QStringList{store, QStringLiteral("/"), out} + options;
        // Workers however busy the machine is (a busy one gets none).
        args << (ahead ? QStringList{QStringLiteral("--workers"), QString::number(workers)}
                       : QStringList{QStringLiteral("--one-at-a-time")});
        CDriverRun run = RunSaveStore(args);
        run.report.replace(out, QStringLiteral("OUT"));
        (ahead ? saved.ahead : saved.oneAtATime) = run;
        (ahead ? saved.aheadFiles : saved.oneAtATimeFiles) = FilesBelow(out);
    }
    return saved;
}

// workers: the cores free beside the run's own thread; with one, where
// items are only composed, a second worker composes too; with none, one
// worker composes in the run's stead and the run's engine converts.
CSavedBothWays ExpectSameBothWays(const QString& store, const QStringList& options, int workers = 3)
{
    SCOPED_TRACE((store + QLatin1Char(' ') + options.join(QLatin1Char(' ')) + QStringLiteral(" workers ")
                  + QString::number(workers))
                     .toStdString());
    const CSavedBothWays saved = SaveBothWays(store, options, workers);
    EXPECT_EQ(saved.ahead.exitCode, saved.oneAtATime.exitCode);
    EXPECT_EQ(saved.ahead.report.toStdString(), saved.oneAtATime.report.toStdString());
    for (const auto& [name, bytes] : saved.oneAtATimeFiles) {
        const auto found = saved.aheadFiles.find(name);
        if (found == saved.aheadFiles.end())
            ADD_FAILURE() << "missing when composed ahead: " << name.toStdString();
        else
            EXPECT_TRUE(found->second == bytes) << "differs: " << name.toStdString();
    }
    for (const auto& entry : saved.aheadFiles)
        EXPECT_TRUE(saved.oneAtATimeFiles.count(entry.first)) << "extra: " << entry.first.toStdString();
    return saved;
}

void ExpectSameBothWays(const FixtureStore& sample)
{
    if (sample.unreadable)
        return;
    // TXT, RTF and MSG go through the conversion engine, with the item's
    // property dump and info (RTF: its own RTF body) beside it; their outputs
    // hold no random boundary either. Every item's MSG differs from the
    // others', so one under another's number shows.
    for (const char* type : {"eml", "mbox", "txt", "rtf", "msg"})
        ExpectSameBothWays(sample.path, {QStringLiteral("--type"), QString::fromLatin1(type)});
    for (const char* type : {"eml", "mbox"})
        ExpectSameBothWays(sample.path, {QStringLiteral("--type"), QString::fromLatin1(type)}, 1);
    for (const char* type : {"eml", "msg"})
        ExpectSameBothWays(sample.path, {QStringLiteral("--type"), QString::fromLatin1(type)}, 0);
}

class SampleComposeAhead : public testing::TestWithParam<FixtureStore>
{
};

TEST_P(SampleComposeAhead, SavesWhatOneItemAtATimeSaves)
{
    ExpectSameBothWays(GetParam());
}

INSTANTIATE_TEST_SUITE_P(export_samples, SampleComposeAhead, testing::ValuesIn(FindFixtureStores(OST_FIXTURES_DIR)),
                         FixtureTestName);

TEST(SampleComposeAheadExtra, export_samples)
{
    const std::vector<FixtureStore> stores = FindExtraSampleStores();
    if (stores.empty())
        GTEST_SKIP() << "OST_EXTRA_SAMPLES names no store";
    for (const FixtureStore& sample : stores)
        ExpectSameBothWays(sample);
}

// A run stopped after a few items stops at the same item either way: the
// items composed (and converted) ahead and not delivered leave nothing
// behind, and no PST item goes to the engine after the cancel.
TEST(ComposeAhead, CancelledRunSavesWhatOneItemAtATimeSaves)
{
    const QString enron = QStringLiteral(OST_FIXTURES_DIR "/pst-extractor-npm/enron.pst");
    const struct
    {
        const char* type;
        int workers;
    } runs[] = {{"eml", 3}, {"mbox", 3}, {"msg", 3}, {"pst", 3}, {"eml", 1}, {"mbox", 1}};
    for (const auto& [type, workers] : runs) {
        const QStringList options{QStringLiteral("--type"), QString::fromLatin1(type), QStringLiteral("--cancel-after"),
                                  QStringLiteral("7")};
        const CSavedBothWays saved = ExpectSameBothWays(enron, options, workers);
        EXPECT_TRUE(saved.ahead.report.contains(QLatin1String("7 item(s) saved"))) << saved.ahead.report.toStdString();
    }
}

// An item a worker's engine fails is converted again by the run's own
// engine, whose word is the item's: the end report, names and contents are
// those of one item at a time. The stand-in engine writes each item's
// subject as its output (of any type: TXT here, read as it is), and fails
// the items whose subject holds a text, or ends at one. A worker's first
// item is converted by the run while the worker's engine starts: of more
// items than workers, some are converted by a worker's engine, and of more
// failing items than workers, some fail there first.
TEST(ComposeAhead, ItemsAWorkersEngineFailsAreSavedAsOneAtATime)
{
    const QString enron = QStringLiteral(OST_FIXTURES_DIR "/pst-extractor-npm/enron.pst");
    struct Case
    {
        const char* script;
        const char* reported;
        // More failing items than workers.
        bool manyFail;
    };
    const Case cases[] = {
        {"fail-subject in", "| Failed on purpose", true},
        {"die-subject Wedding", "| Item 14: Wedding | Can not comunicate with service", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        QTemporaryDir engineDir;
        const QString log = engineDir.filePath(QStringLiteral("records.bin"));
        UseFakeEngineScript(engineDir, {QStringLiteral("convert-output"), QString::fromLatin1(c.script),
                                        QStringLiteral("log ") + log});
        const CSavedBothWays saved = ExpectSameBothWays(
            enron, {QStringLiteral("--type"), QStringLiteral("txt"), QStringLiteral("--engine"),
                    QStringLiteral(FAKE_ENGINE_PATH)});
        qunsetenv("QUORLIN_FAKE_ENGINE_SCRIPT");
        EXPECT_TRUE(saved.ahead.report.contains(QLatin1String(c.reported))) << saved.ahead.report.toStdString();
        // Where the conversions were asked for: the run one at a time, or
        // ahead by the run itself or by a worker.
        std::map<QString, int> converts;
        for (const CEngineFrame& frame : ReadEngineLog(log)) {
            EngineConvertRecord record;
            if (frame.kind == ENGINE_CMD_CONVERT && ParseConvertRecord(frame.payload, record))
                ++converts[record.outputPath.contains(QLatin1String("/one/"))     ? QStringLiteral("one")
                           : record.outputPath.contains(QLatin1String("/ahead/")) ? QStringLiteral("run")
                                                                                  : QStringLiteral("worker")];
        }
        EXPECT_GT(converts["worker"], 0);
        // Items a worker's engine failed were converted again by the run.
        if (c.manyFail) {
            EXPECT_GT(converts["worker"] + converts["run"], converts["one"]);
        }
    }
}

// PST items go to the run's engine each in a folder of its own, the next
// ones sent before the engine has answered: an item it fails, or dies on,
// is still reported under its own number and in its place, and the items
// already on their way to an engine that died are reported lost, as when
// each item waits for its answer.
TEST(ComposeAhead, PstItemsSentAheadAreReportedAsOneAtATime)
{
    const QString enron = QStringLiteral(OST_FIXTURES_DIR "/pst-extractor-npm/enron.pst");
    struct Case
    {
        const char* script;
        const char* reported;
    };
    const Case cases[] = {
        {"fail-subject in", "| Failed on purpose"},
        {"die-subject Wedding", "| Item 14: Wedding | Can not comunicate with service"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        QTemporaryDir engineDir;
        const QString log = engineDir.filePath(QStringLiteral("records.bin"));
        // Slow enough for the next items to be on their way.
        UseFakeEngineScript(engineDir, {QString::fromLatin1(c.script), QStringLiteral("convert-delay 2"),
                                        QStringLiteral("log ") + log});
        const CSavedBothWays saved = ExpectSameBothWays(
            enron, {QStringLiteral("--type"), QStringLiteral("pst"), QStringLiteral("--engine"),
                    QStringLiteral(FAKE_ENGINE_PATH)});
        qunsetenv("QUORLIN_FAKE_ENGINE_SCRIPT");
        EXPECT_TRUE(saved.ahead.report.contains(QLatin1String(c.reported))) << saved.ahead.report.toStdString();
        int sentAhead = 0;
        for (const CEngineFrame& frame : ReadEngineLog(log)) {
            EngineConvertRecord record;
            if (frame.kind == ENGINE_CMD_CONVERT && ParseConvertRecord(frame.payload, record)
                && record.convertCode == kConvertPstFromItemFolder)
                ++sentAhead;
        }
        EXPECT_GT(sentAhead, 0);
    }
}

// Workers compose PST items into folders used again and again, each file
// written over what the folder's last item left: an item shorter than the
// one before must not carry that one's tail. Every item, read back by
// readpst from the PST composed ahead, is the item read back from the one
// composed one at a time. The OST's contacts have no body of their own:
// a tail left after one's EML would be read as its body.
TEST(ComposeAhead, PstItemsWrittenOverLastItemsFilesReadBackAsOneAtATime)
{
    const struct
    {
        const char* store;
        const char* pst;
        const char* saved;
    } cases[] = {{"/pst-extractor-npm/enron.pst", "ENRON.PST", "71 item(s) saved"},
                 {"/pst-extractor-npm/mtnman1965@outlook.com.ost", "MTNMAN1965@OUTLOOK.COM.PST", "238 item(s) saved"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.store);
        QTemporaryDir dir;
        std::map<QString, QByteArray> readBack[2];
        for (const bool ahead : {true, false}) {
            const QString out = dir.filePath(ahead ? QStringLiteral("ahead") : QStringLiteral("one"));
            ASSERT_TRUE(QDir().mkpath(out + QStringLiteral("/read")));
            QStringList args{QStringLiteral(OST_FIXTURES_DIR) + QLatin1String(c.store), QStringLiteral("/"), out,
                             QStringLiteral("--type"), QStringLiteral("pst")};
            args << (ahead ? QStringList{QStringLiteral("--workers"), QStringLiteral("3")}
                           : QStringList{QStringLiteral("--one-at-a-time")});
            const CDriverRun run = RunSaveStore(args);
            ASSERT_EQ(run.exitCode, 0) << run.report.toStdString();
            ASSERT_TRUE(run.report.contains(QLatin1String(c.saved))) << run.report.toStdString();
            // One process: readpst's parallel jobs (its default) now and then
            // read a message short when the machine is busy.
            RunTool(QStringLiteral("readpst"), {QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("-j"),
                                                QStringLiteral("0"), QStringLiteral("-o"), out + QStringLiteral("/read"),
                                                out + QLatin1Char('/') + QLatin1String(c.pst)});
            readBack[ahead ? 0 : 1] = FilesBelow(out + QStringLiteral("/read"));
            // readpst stamps a calendar entry with the time it read it.
            for (auto& [name, bytes] : readBack[ahead ? 0 : 1]) {
                QList<QByteArray> lines = bytes.split('\n');
                lines.removeIf([](const QByteArray& line) { return line.startsWith("DTSTAMP:"); });
                bytes = lines.join('\n');
            }
        }
        ASSERT_FALSE(readBack[1].empty());
        EXPECT_EQ(readBack[0].size(), readBack[1].size());
        for (const auto& [name, bytes] : readBack[1]) {
            const auto found = readBack[0].find(name);
            EXPECT_TRUE(found != readBack[0].end() && found->second == bytes) << "differs: " << name.toStdString();
        }
    }
}

// Workers are given only cores nothing else keeps busy, now or over the
// last minute, one core left for the run's own thread.
TEST(ComposeAhead, WorkersOnlyOnFreeCores)
{
    const struct
    {
        int cores;
        const char* loadAverage;
        int ownNow;
        int ownOfLate;
        int workers;
    } cases[] = {
        {8, "0.10 0.20 0.30 1/400 77\n", 1, 1, 7},
        {8, "1.90 0.20 0.30 1/400 77\n", 1, 1, 6},
        // Two builds beside the run.
        {8, "2.00 1.50 1.00 3/400 77\n", 1, 1, 5},
        // Every core kept busy, now and of late.
        {8, "8.05 8.00 7.90 9/400 77\n", 1, 1, 0},
        // Busy now, quiet of late; and the reverse.
        {8, "0.50 0.40 0.30 9/400 77\n", 1, 1, 0},
        {8, "9.00 4.00 2.00 1/400 77\n", 1, 1, 0},
        // The run's own workers of the last folder are not others.
        {8, "4.00 2.00 1.00 1/400 77\n", 1, 4, 7},
        {1, "0.00 0.00 0.00 1/400 77\n", 1, 1, 0},
        {2, "0.00 0.00 0.00 1/400 77\n", 1, 1, 1},
        // No load known: every core but the run's.
        {4, "", 1, 1, 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CComposeAhead::WorkersAllowed(c.cores, QByteArray(c.loadAverage), c.ownNow, c.ownOfLate), c.workers)
            << c.cores << " cores, " << c.loadAverage;
}

} // namespace
