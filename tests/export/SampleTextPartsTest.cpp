// export_samples: every store saved whole as each output that carries text
// parts (EML files, an MBOX file, MHT files through the conversion engine,
// and the Drafts folder of our local mail store), each run as a user's save
// runs; Python's email package then decodes every text part of every message
// written strictly with the charset the part declares.
#include "FixtureStores.h"
#include "SaveStoreDriver.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

namespace {

struct Output
{
    const char* type;
    bool storeFolder;
};

const Output kOutputs[] = {{"eml", false}, {"mbox", false}, {"mhtml", false}, {"dbx", true}};

QJsonObject CheckCharsets(const QStringList& paths)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{QStringLiteral(OST_SOURCE_DIR "/tests/export/check_charsets.py")} + paths);
    python.waitForFinished(600000);
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

void ExpectEveryTextPartDecodes(const FixtureStore& sample)
{
    SCOPED_TRACE(sample.path.toStdString());
    if (sample.unreadable)
        return;
    int items = 0;
    for (const int count : sample.folderItems)
        items += count;
    QTemporaryDir dir;
    for (const Output& output : kOutputs) {
        SCOPED_TRACE(output.type);
        const QString out = dir.filePath(QString::fromLatin1(output.type));
        ASSERT_TRUE(QDir().mkpath(out));
        QStringList args{sample.path, QStringLiteral("/"), out, QStringLiteral("--type"), QString::fromLatin1(output.type)};
        if (output.storeFolder)
            args << QStringLiteral("--store-folder") << out;
        const CDriverRun run = RunSaveStore(args);
        // Items left out are the save tests' concern; what was written must read.
        ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 1) << run.report.toStdString();
        const QJsonObject result = CheckCharsets({out});
        ASSERT_TRUE(result.contains("failures")) << "the check did not run";
        if (items > 0 && sample.hasExpected) {
            EXPECT_GT(result.value("messages").toInt(), 0) << run.report.toStdString();
        }
        const QJsonArray failures = result.value("failures").toArray();
        EXPECT_TRUE(failures.isEmpty()) << QJsonDocument(failures).toJson().toStdString();
    }
}

class SampleTextParts : public testing::TestWithParam<FixtureStore>
{
};

TEST_P(SampleTextParts, EveryTextPartDecodesWithItsCharset)
{
    ExpectEveryTextPartDecodes(GetParam());
}

INSTANTIATE_TEST_SUITE_P(export_samples, SampleTextParts, testing::ValuesIn(FindFixtureStores(OST_FIXTURES_DIR)),
                         FixtureTestName);

// The stores of OST_EXTRA_SAMPLES, read when the test runs.
TEST(SampleTextPartsExtra, export_samples)
{
    const std::vector<FixtureStore> stores = FindExtraSampleStores();
    if (stores.empty())
        GTEST_SKIP() << "OST_EXTRA_SAMPLES names no store";
    for (const FixtureStore& sample : stores)
        ExpectEveryTextPartDecodes(sample);
}

} // namespace
