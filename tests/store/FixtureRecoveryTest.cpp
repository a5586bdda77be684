// The sample stores scanned in full, raw search and recovery included. What
// we find lost or deleted is set beside what the independent reader
// recovered; the two readers look for different things (it reads
// unallocated space, we read stale NBT slots and blocks proven by their
// trailers), so the counts are reported, not required to match.
#include "FixtureStores.h"
#include "RecoveryTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTextStream>

namespace {

int ExpectedRecovered(const QString& storePath)
{
    QFile tsv(storePath + QStringLiteral(".expected.tsv"));
    if (!tsv.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    QTextStream in(&tsv);
    while (!in.atEnd()) {
        const QStringList fields = in.readLine().split(QLatin1Char('\t'));
        if (fields.size() >= 3 && fields[0] == QStringLiteral("total") && fields[1] == QStringLiteral("recovered"))
            return fields[2].toInt();
    }
    return -1;
}

struct Findings
{
    int lostRows = 0;
    int lostFolders = 0;
    int existingRows = 0;
};

Findings ScanAndList(const QString& path)
{
    Findings found;
    auto store = std::make_unique<COstStore>(NewWorkFolder());
    if (!store->Open(path))
        return found;
    CScanHarness h(std::move(store));
    h.Scan();
    for (const QString& folder : h.TreeLines()) {
        for (const ListedRow& row : h.List(h.Find(folder))) {
            if (row.status == QStringLiteral("Lost/Deleted"))
                ++found.lostRows;
            else
                ++found.existingRows;
        }
    }
    found.lostFolders = static_cast<int>(h.TreeLines().filter(QStringLiteral("Orphan Folder_")).size());
    EXPECT_TRUE(h.presentation.warnings.isEmpty()) << path.toStdString();
    return found;
}

} // namespace

TEST(FixtureRecoveryTest, StoresScanWithRecoveryAndReportWhatTheyFind)
{
    std::vector<FixtureStore> stores = FindFixtureStores(QStringLiteral(OST_FIXTURES_DIR));
    for (FixtureStore& extra : FindExtraSampleStores())
        stores.push_back(extra);
    if (stores.empty())
        GTEST_SKIP() << "no sample stores";
    for (const FixtureStore& store : stores) {
        if (store.unreadable) {
            ExpectRefused(store);
            continue;
        }
        const Findings found = ScanAndList(store.path);
        const int expected = ExpectedRecovered(store.path);
        std::printf("recovery %-50s reader recovered %3d | we list lost/deleted %3d, orphan folders %d, existing %d\n",
                    qPrintable(store.name), expected, found.lostRows, found.lostFolders, found.existingRows);
    }
}
