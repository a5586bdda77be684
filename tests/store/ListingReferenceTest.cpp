// The rows of a few sample folders, compared with a committed reference:
// sender, subject, date text (in a pinned time zone), status and icons.
#include "FixtureStores.h"
#include "ListingTestSupport.h"
#include "TestPaths.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// Paths are relative to OST_FIXTURES_DIR, and every reference line begins with one of them, so
// renaming an entry changes the committed file.
const char* const kReferenceStores[] = {
    "apache-tika/testPST.pst",
    "go-pst/32-bit.pst",
    "pst-extractor-markb/alpha-beta-gamma-delta.pst",
    "pst-extractor-npm/mtnman1965@outlook.com.ost",
    "pstsdk/sample2.pst",
};
// Folders with more rows are left to the count checks.
constexpr size_t kMaxReferenceRows = 12;

QString ReferencePath()
{
    return QStringLiteral(OST_SOURCE_DIR "/tests/store/data/listing-reference.tsv");
}

// Control characters of store texts written visibly, one row per line.
QString Escaped(QString text)
{
    // The backslash is doubled first. Otherwise a literal backslash followed by 'n' in store text
    // could not be told apart from an escaped newline.
    text.replace('\\', QStringLiteral("\\\\"));
    text.replace('\n', QStringLiteral("\\n"));
    text.replace('\r', QStringLiteral("\\r"));
    text.replace('\t', QStringLiteral("\\t"));
    return text;
}

QString RowLine(const QString& store, const QString& folder, const CItemGridRow& row)
{
    // The column order is store, folder, three image indices, then From, Subject, Date/Time and
    // Status. Reordering it invalidates every committed line.
    QStringList cells{store, Escaped(folder)};
    for (size_t col : {kListImportance, kListIcon, kListAttachment})
        cells << QString::number(row.GetImage(col));
    for (size_t col : {kListFrom, kListSubject, kListDateTime, kListStatus})
        cells << Escaped(row.GetText(col));
    return cells.join('\t');
}

QStringList ListReferenceFolders(const QString& name)
{
    auto store = std::make_unique<COstStore>(NewWorkFolder());
    if (!store->Open(QStringLiteral(OST_FIXTURES_DIR "/") + name))
        return {};
    store->LoadNamedPropMap();
    const std::vector<FolderRow> folders = ReadFolderRows(*store);
    const QStringList paths = FolderPaths(folders);
    CListingHarness h(std::move(store));
    QStringList lines;
    for (size_t i = 0; i < folders.size(); ++i) {
        h.List(h.AddFolder(folders[i].nid, paths[static_cast<qsizetype>(i)]));
        // A folder over the limit is skipped entirely rather than cut short, so the reference
        // never holds a partial folder.
        if (h.grid.GetRowCount() > kMaxReferenceRows)
            continue;
        for (size_t r = 0; r < h.grid.GetRowCount(); ++r)
            lines << RowLine(name, paths[static_cast<qsizetype>(i)], *h.grid.GetRow(r));
    }
    return lines;
}

TEST(ListingReference, RowsMatchTheCommittedReference)
{
    PinTimeZone();
    QStringList lines;
    for (const char* name : kReferenceStores)
        lines << ListReferenceFolders(QString::fromLatin1(name));
    // Sorting makes the comparison independent of store and folder order. The file is written from
    // this same sorted list.
    lines.sort();
    QFile file(ReferencePath());
    // With the variable set, the test rewrites the reference and returns without comparing.
    if (qEnvironmentVariableIsSet("OST_WRITE_LISTING_REFERENCE")) {
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write((lines.join('\n') + '\n').toUtf8());
        return;
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << ReferencePath().toStdString();
    // SkipEmptyParts drops the empty piece after the trailing newline that the writer adds.
    const QStringList expected = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines, expected);
}

} // namespace
