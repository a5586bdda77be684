// export_samples: a save run composes its items ahead on worker threads
// while it delivers them in order. Every sample store is saved both
// ways, ahead and one item at a time: the same files under the same names with
// the same bytes, and the same end report. Multipart boundaries are random in
// every run, so they are compared by their order of appearance.
#include "FixtureStores.h"
#include "SaveStoreDriver.h"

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

// Every file below folder by its path relative to it.
std::map<QString, QByteArray> FilesBelow(const QString& folder)
{
    std::map<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        files[QDir(folder).relativeFilePath(path)] = WithNumberedBoundaries(file.readAll());
    }
    return files;
}

struct CSavedBothWays
{
    CDriverRun ahead;
    CDriverRun oneAtATime;
    std::map<QString, QByteArray> aheadFiles;
    std::map<QString, QByteArray> oneAtATimeFiles;
};

CSavedBothWays SaveBothWays(const QString& store, const QStringList& options)
{
    QTemporaryDir dir;
    CSavedBothWays saved;
    for (const bool ahead : {true, false}) {
        const QString out = dir.filePath(ahead ? QStringLiteral("ahead") : QStringLiteral("one"));
        EXPECT_TRUE(QDir().mkpath(out));
        QStringList args = QStringList{store, QStringLiteral("/"), out} + options;
        if (!ahead)
            args << QStringLiteral("--one-at-a-time");
        CDriverRun run = RunSaveStore(args);
        run.report.replace(out, QStringLiteral("OUT"));
        (ahead ? saved.ahead : saved.oneAtATime) = run;
        (ahead ? saved.aheadFiles : saved.oneAtATimeFiles) = FilesBelow(out);
    }
    return saved;
}

CSavedBothWays ExpectSameBothWays(const QString& store, const QStringList& options)
{
    SCOPED_TRACE((store + QLatin1Char(' ') + options.join(QLatin1Char(' '))).toStdString());
    const CSavedBothWays saved = SaveBothWays(store, options);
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
    // TXT goes through the conversion engine, with the item's property dump
    // and info beside it; its output holds no random boundary either.
    for (const char* type : {"eml", "mbox", "txt"})
        ExpectSameBothWays(sample.path, {QStringLiteral("--type"), QString::fromLatin1(type)});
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
// items composed ahead and not delivered leave nothing behind.
TEST(ComposeAhead, CancelledRunSavesWhatOneItemAtATimeSaves)
{
    const QString enron = QStringLiteral(OST_FIXTURES_DIR "/pst-extractor-npm/enron.pst");
    for (const char* type : {"eml", "mbox"}) {
        const QStringList options{QStringLiteral("--type"), QString::fromLatin1(type), QStringLiteral("--cancel-after"),
                                  QStringLiteral("7")};
        const CSavedBothWays saved = ExpectSameBothWays(enron, options);
        EXPECT_TRUE(saved.ahead.report.contains(QLatin1String("7 item(s) saved"))) << saved.ahead.report.toStdString();
    }
}

} // namespace
