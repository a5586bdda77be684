// Save runs over a real sample store through the save_store driver (or the
// run itself) and the real composer: the EML tree and the MBOX file read back
// by Python's email and mailbox packages and by GMime, and what was saved set
// beside the store's own listing.
#include "SaveStoreDriver.h"
#include "EngineTestSupport.h"
#include "ListingTestSupport.h"

#include "export/ItemComposer.h"
#include "export/SaveFilter.h"
#include "export/SaveRun.h"
#include "platform/ItemGrid.h"
#include "platform/TreeCtrl.h"
#include "platform/WorkFolders.h"
#include "store/OstStore.h"
#include "TestPaths.h"

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <map>

namespace {

const QString kEnron = QStringLiteral(OST_FIXTURES_DIR "/pst-extractor-npm/enron.pst");
const QString kMtnman = QStringLiteral(OST_FIXTURES_DIR "/pst-extractor-npm/mtnman1965@outlook.com.ost");

QString Python(const QString& script, const QStringList& args)
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args);
    process.waitForFinished(120000);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QStringList EmlFiles(const QString& root)
{
    QStringList files;
    QDirIterator it(root, {QStringLiteral("*.eml")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

// Subject of every message GMime reads from path (one EML, or an MBOX file).
QStringList GMimeSubjects(const QString& path, bool mbox)
{
    g_mime_init();
    QStringList subjects;
    GMimeStream* stream = g_mime_stream_fs_open(QFile::encodeName(path).constData(), O_RDONLY, 0, nullptr);
    if (!stream)
        return {QStringLiteral("<unreadable>")};
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    g_mime_parser_set_format(parser, mbox ? GMIME_FORMAT_MBOX : GMIME_FORMAT_MESSAGE);
    do {
        GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
        if (!message)
            break;
        const char* subject = g_mime_message_get_subject(message);
        subjects << QString::fromUtf8(subject ? subject : "");
        g_object_unref(message);
    } while (mbox && !g_mime_parser_eos(parser));
    g_object_unref(parser);
    g_object_unref(stream);
    return subjects;
}

// Per message: subject, then the SHA-1 of every attachment, as Python reads them.
const char* kDigestScript = R"(
import email, email.policy, hashlib, mailbox, re, sys
def digest(msg):
    parts = [hashlib.sha1(p.get_payload(decode=True) or b'').hexdigest()
             for p in msg.walk() if p.get_filename()]
    return '#' + repr(str(msg['subject'])) + ' ' + ','.join(parts)
out = []
if sys.argv[1] == 'mbox':
    for m in mailbox.mbox(sys.argv[2]):
        raw = re.sub(rb'(?m)^>(>*From )', rb'\1', m.as_bytes())
        out.append(digest(email.message_from_bytes(raw, policy=email.policy.default)))
else:
    for path in sys.argv[2:]:
        with open(path, 'rb') as f:
            msg = email.message_from_bytes(f.read(), policy=email.policy.default)
        bad = [d for p in msg.walk() for d in p.defects]
        if bad:
            print('DEFECT', path, bad, file=sys.stderr)
            sys.exit(1)
        out.append(digest(msg))
print('\n'.join(sorted(out)))
)";

TEST(SaveRunStore, EnronToEmlFilesTwiceAndToOneMbox)
{
    QTemporaryDir dest;
    const CDriverRun first = RunSaveStore({kEnron, QStringLiteral("/"), dest.path()});
    ASSERT_EQ(first.exitCode, 0) << first.report.toStdString();
    EXPECT_TRUE(first.report.contains(QStringLiteral("71 item(s) saved to "))) << first.report.toStdString();
    const QStringList files = EmlFiles(dest.path());
    ASSERT_EQ(files.size(), 71);
    // The tree starts below the store's IPM subtree ("Top of Personal Folders").
    EXPECT_EQ(EmlFiles(dest.filePath(QStringLiteral("lokay-m/MLOKAY (Non-Privileged)/Personal"))).size(), 47);

    const QString emlDigests = Python(QLatin1String(kDigestScript), QStringList{QStringLiteral("eml")} + files);
    EXPECT_EQ(emlDigests.split('\n').size(), 71);
    QStringList gmimeSubjects;
    for (const QString& file : files) {
        const QStringList subjects = GMimeSubjects(file, false);
        EXPECT_EQ(subjects.size(), 1) << file.toStdString();
        gmimeSubjects << subjects;
    }
    EXPECT_EQ(gmimeSubjects.size(), 71);

    // A second run into the same folder adds numbered files and replaces none.
    std::map<QString, QByteArray> before;
    for (const QString& file : files) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        before[file] = f.readAll();
    }
    const CDriverRun second = RunSaveStore({kEnron, QStringLiteral("/"), dest.path()});
    ASSERT_EQ(second.exitCode, 0) << second.report.toStdString();
    const QStringList both = EmlFiles(dest.path());
    EXPECT_EQ(both.size(), 142);
    for (const auto& [file, bytes] : before) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), bytes) << file.toStdString();
    }
    int numbered = 0;
    for (const QString& file : both)
        numbered += QFileInfo(file).completeBaseName().contains(QLatin1Char('(')) ? 1 : 0;
    EXPECT_EQ(numbered, 71);

    // MBOX: one file named after the store, the same messages and attachments.
    QTemporaryDir boxDest;
    const CDriverRun box = RunSaveStore({kEnron, QStringLiteral("/"), boxDest.path(), QStringLiteral("--mbox")});
    ASSERT_EQ(box.exitCode, 0) << box.report.toStdString();
    const QString mboxPath = boxDest.filePath(QStringLiteral("enron.mbox"));
    ASSERT_TRUE(QFile::exists(mboxPath));
    EXPECT_EQ(QDir(boxDest.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    EXPECT_EQ(Python(QLatin1String(kDigestScript), {QStringLiteral("mbox"), mboxPath}), emlDigests);
    QStringList boxSubjects = GMimeSubjects(mboxPath, true);
    boxSubjects.sort();
    gmimeSubjects.sort();
    EXPECT_EQ(boxSubjects, gmimeSubjects);
}

// One row of the store's own listing, with the folder path where the saved
// tree files it, "/" first.
struct CListedItem
{
    QString folder;
    QString subject;
    int kindImage = -1;
    QString dateText;
    bool lost = false;
};

// Every folder listed as the item list lists it (contact folders as rows too),
// the raw scan's entries included.
std::vector<CListedItem> ListWholeStore(const QString& path)
{
    std::vector<CListedItem> items;
    COstStore store(GetTempWorkFolder(QString()));
    if (!store.Open(path))
        return items;
    CTreeCtrl tree;
    store.m_hRootItem = tree.InsertItem(path, 9, 9);
    store.Scan(&tree, false, QString());
    CItemGrid grid;
    MakeItemGridColumns(grid);
    // Every folder with its path first, to find the IPM subtree among them.
    std::vector<std::pair<HTREEITEM, QString>> folders;
    std::vector<std::pair<HTREEITEM, QString>> pending;
    for (HTREEITEM top = tree.GetChildItem(store.m_hRootItem); top; top = tree.GetNextSiblingItem(top))
        pending.push_back({top, QLatin1Char('/') + tree.GetItemText(top)});
    QStringList paths;
    while (!pending.empty()) {
        const auto [item, path] = pending.back();
        pending.pop_back();
        folders.push_back({item, path});
        paths << path;
        for (HTREEITEM child = tree.GetChildItem(item); child; child = tree.GetNextSiblingItem(child))
            pending.push_back({child, path + QLatin1Char('/') + tree.GetItemText(child)});
    }
    const QString ipm = IpmSubtreePath(paths);
    for (const auto& [item, path] : folders) {
        store.LoadFolderMessages(item, &grid, 10, 0, nullptr);
        for (size_t i = 0; i < grid.GetRowCount(); ++i) {
            const CItemGridRow* row = grid.GetRow(i);
            items.push_back({SavedFolderPath(path, ipm), row->GetText(kListSubject), row->GetImage(kListIcon),
                             row->GetText(kListDateTime), row->GetText(kListStatus) == QStringLiteral("Lost/Deleted")});
        }
    }
    return items;
}

// "/folder<TAB>subject" of every EML below root, as Python's email reads the
// subject; the type mark a rebuilt typed item puts before its subject
// ("TASK:"...) is taken off.
QStringList SavedItems(const QString& root)
{
    const char* script = R"(
import email, email.policy, os, re, sys
root = sys.argv[1]
for path in sys.argv[2:]:
    with open(path, 'rb') as f:
        msg = email.message_from_bytes(f.read(), policy=email.policy.default)
    folder = os.path.relpath(os.path.dirname(path), root)
    subject = re.sub(r'^(CALENDER|TASK|CONTACT|JOURNAL):', '', str(msg['subject'] or ''))
    print('/' if folder == '.' else '/' + folder, subject, sep='\t')
)";
    const QStringList files = EmlFiles(root);
    if (files.isEmpty())
        return {};
    QStringList lines = Python(QLatin1String(script), QStringList{root} + files).split(QLatin1Char('\n'));
    lines.sort();
    return lines;
}

// The item list's kind icons by the names of the item-type tab.
QString TypeNameOfKindImage(int image)
{
    switch (image) {
    case 8: return QStringLiteral("Journal");
    case 9: return QStringLiteral("Task");
    case 10: return QStringLiteral("Calendar");
    case 11: return QStringLiteral("Contacts");
    case 12: return QStringLiteral("Notes");
    case 13: return QStringLiteral("Distribution List");
    default: return QStringLiteral("Email");
    }
}

// The listing's date text starts "Www MM/DD/YYYY"; no text is no date.
QDate ListedDay(const QString& text)
{
    return QDate::fromString(text.mid(4, 10), QStringLiteral("MM/dd/yyyy"));
}

// Subject contains one of a few words, anything but calendar items, delivered
// on one of the chosen days; the "Folder Name" tab takes no part in the test,
// so "Inbox" items stay in although the tab excludes the name.
TEST(SaveRunStore, FiltersSaveExactlyWhatTheListingAdmits)
{
    ExportTestApp();  // the run's reports travel as events
    const std::vector<CListedItem> listed = ListWholeStore(kMtnman);
    ASSERT_GT(listed.size(), 200u);

    const QStringList words = {QStringLiteral("TEST"), QStringLiteral("day"), QStringLiteral("task"),
                               QStringLiteral("Attachment")};
    const std::vector<std::pair<QDate, QDate>> days = {{QDate(2018, 3, 5), QDate(2018, 3, 7)},
                                                       {QDate(2017, 11, 7), QDate(2017, 11, 7)}};
    QStringList expected;
    for (const CListedItem& item : listed) {
        bool word = false;
        for (const QString& w : words)
            word = word || item.subject.contains(w, Qt::CaseInsensitive);
        const QDate day = ListedDay(item.dateText);
        bool inRange = false;
        for (const auto& [from, to] : days)
            inRange = inRange || (day.isValid() && day >= from && day <= to);
        if (word && TypeNameOfKindImage(item.kindImage) != QStringLiteral("Calendar") && inRange)
            expected << item.folder + QLatin1Char('\t') + item.subject;
    }
    expected.sort();
    // The rules leave a few items of several folders, a recovered one among them.
    ASSERT_GE(expected.size(), 5) << expected.join(QLatin1Char('\n')).toStdString();

    CSaveFilters filters;
    filters.m_tabs[kFilterSubject].m_nMode = 1;
    filters.m_tabs[kFilterSubject].m_lstValues = words;
    filters.m_tabs[kFilterFolderName].m_nMode = 2;
    filters.m_tabs[kFilterFolderName].m_lstValues = {QStringLiteral("Inbox")};
    filters.m_tabs[kFilterItemType].m_nMode = 2;
    filters.m_tabs[kFilterItemType].m_lstValues = {QStringLiteral("Calendar")};
    filters.m_tabs[kFilterDate].m_nMode = 1;
    for (const auto& [from, to] : days) {
        filters.m_tabs[kFilterDate].m_lstFrom.push_back(COleDateTime(from.year(), from.month(), from.day(), 0, 0, 0));
        filters.m_tabs[kFilterDate].m_lstTo.push_back(COleDateTime(to.year(), to.month(), to.day(), 23, 59, 59));
    }

    COstStore store(GetTempWorkFolder(QString()));
    ASSERT_TRUE(store.Open(kMtnman));
    CTreeCtrl tree;
    store.m_hRootItem = tree.InsertItem(kMtnman, 9, 9);
    store.Scan(&tree, false, QString());
    QTemporaryDir dest;
    CSaveRun run(store);
    run.m_hStartItem = store.m_hRootItem;
    run.m_nSaveType = kSaveTypeEml;
    run.m_strSaveFolder = dest.path();
    run.m_pSaveFilters = &filters;
    const std::unique_ptr<CMessageWriter> composer = MakeItemComposer(&run);
    run.m_pComposer = composer.get();
    const CSaveRunResult result = run.Run();
    EXPECT_TRUE(result.m_strError.isEmpty()) << result.m_strError.toStdString();
    // Items the filter leaves out are no failures, nor is block debris the listing does not show.
    EXPECT_TRUE(result.m_notSaved.empty()) << FormatSaveReport(result).toStdString();
    EXPECT_EQ(result.m_nSaved, static_cast<uint32_t>(expected.size()));
    EXPECT_EQ(SavedItems(dest.path()).join(QLatin1Char('\n')).toStdString(), expected.join(QLatin1Char('\n')).toStdString());
}

// mtnman's raw scan hands over block debris beside its 24 recovered items:
// the run's total is the 238 items the listing shows, not every entry (261,
// so the bar stopped at 91 %), and a full run saves or reports every one.
TEST(SaveRunStore, TheTotalIsTheItemsAFullRunSaves)
{
    ExportTestApp();
    const size_t listed = ListWholeStore(kMtnman).size();
    EXPECT_EQ(listed, 238u);
    COstStore store(GetTempWorkFolder(QString()));
    ASSERT_TRUE(store.Open(kMtnman));
    CTreeCtrl tree;
    store.m_hRootItem = tree.InsertItem(kMtnman, 9, 9);
    store.Scan(&tree, false, QString());
    QTemporaryDir dest;
    CSaveRun run(store);
    run.m_hStartItem = store.m_hRootItem;
    run.m_nSaveType = kSaveTypeEml;
    run.m_strSaveFolder = dest.path();
    const std::unique_ptr<CMessageWriter> composer = MakeItemComposer(&run);
    run.m_pComposer = composer.get();
    const CSaveRunResult result = run.Run();
    const QString report = FormatSaveReport(result);
    uint32_t notSaved = 0;
    for (const CNotSavedItem& item : result.m_notSaved)
        notSaved += item.count;
    EXPECT_EQ(store.m_nSaveTotal, listed);
    EXPECT_EQ(result.m_nSaved + notSaved, listed) << report.toStdString();
    EXPECT_EQ(static_cast<uint32_t>(EmlFiles(dest.path()).size()), result.m_nSaved);
}

// Exclude deleted leaves out exactly the listing's Lost/Deleted rows;
// unchecked, they are saved with the rest. testPST.pst has none: the one item
// the independent reader recovers there is an old copy of a contents table
// (node 0x802E), no message, so both runs save its 7 live items.
TEST(SaveRunStore, ExcludeDeletedLeavesOutTheRecoveredItems)
{
    struct Case
    {
        const char* store;
        int lost;
        int existing;
    };
    const Case cases[] = {
        {"apache-tika/testPST.pst", 0, 7},
        {"pstsdk/sample1.pst", 1, 1},
        {"mtnman1965@outlook.com.ost", 24, 214},
    };
    for (const Case& c : cases) {
        const QString path = QString::fromUtf8(c.store).contains(QLatin1Char('/'))
                               ? QStringLiteral(OST_FIXTURES_DIR "/") + QString::fromUtf8(c.store)
                               : kMtnman;
        SCOPED_TRACE(c.store);
        QStringList all;
        QStringList existing;
        for (const CListedItem& item : ListWholeStore(path)) {
            const QString key = item.folder + QLatin1Char('\t') + item.subject;
            all << key;
            if (!item.lost)
                existing << key;
        }
        all.sort();
        existing.sort();
        EXPECT_EQ(all.size() - existing.size(), c.lost);
        EXPECT_EQ(existing.size(), c.existing);
        for (const bool exclude : {true, false}) {
            QTemporaryDir dest;
            QStringList args = {path, QStringLiteral("/"), dest.path()};
            if (exclude)
                args << QStringLiteral("--exclude-deleted");
            const CDriverRun run = RunSaveStore(args);
            EXPECT_EQ(run.exitCode, 0) << run.report.toStdString();
            EXPECT_EQ(SavedItems(dest.path()).join(QLatin1Char('\n')).toStdString(),
                      (exclude ? existing : all).join(QLatin1Char('\n')).toStdString())
                << (exclude ? "excluded" : "included");
        }
    }
}

} // namespace

