// PST output of our engine: hand-made items through the link into a PST
// that our store engine, pffexport and readpst read back alike, with sound
// checksums and allocation maps; first free names, size reports, damaged
// input, and a file left unfinished when the engine is not closed.
#include "EngineTestItem.h"
#include "EngineTestSupport.h"
#include "InProcessEngine.h"
#include "PstReadBack.h"
#include "StoreTestSupport.h"

#include "engine/ConversionEngine.h"
#include "platform/LittleEndian.h"
#include "platform/WorkFolders.h"
#include "store/EngineLink.h"
#include "store/EngineRecords.h"
#include "store/OstStore.h"
#include "store/PstSplit.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// SelectFolder takes backslash-separated paths; the readers give the same folder back with
// slashes, as the inbox key below shows, and the non-ASCII last segment must survive both ways.
const QString kInboxPath = QStringLiteral("Top of Outlook data file\\Inbox\\Grüße");
// Any message read back with exactly this subject is treated as the full test item by the
// attachment and property checks, so the markup and non-ASCII characters must come back unchanged
// from every reader.
const QString kSubject = QStringLiteral("<b>x</b> Grüße €");
// Our reader keys this attachment by its name; the pffexport and readpst read-backs are checked
// through the SHA-256 hex of these same bytes.
const QByteArray kAttachmentBytes = QByteArray::fromHex("00010203ff");

// An ASSERT inside a void helper returns only from the helper, so a failed open is recorded as a
// failure but the calling test keeps running.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A file that cannot be opened reads as an empty array, so it compares equal to an empty file.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Comparing whole lists as one newline-joined string makes a mismatch print every entry in the
// gtest failure message.
std::string Joined(const QStringList& list)
{
    return list.join(QLatin1Char('\n')).toStdString();
}

// Builds a minimal CRLF message with one text/plain UTF-8 part; the subject appears both in the
// header and in the body.
QByteArray SimpleEml(const QString& subject)
{
    return "From: Ann <ann@example.com>\r\nTo: bob@example.com\r\nSubject: " + subject.toUtf8()
         + "\r\nDate: Tue, 06 Mar 2018 21:09:00 +0000\r\nMIME-Version: 1.0\r\n"
           "Content-Type: text/plain; charset=utf-8\r\n\r\nBody of " + subject.toUtf8() + "\r\n";
}

// The info file is UTF-16LE with CRLF line ends, and the subject follows the <SUBJECT> marker on
// the class line.
QByteArray SimpleInfo(const QString& subject)
{
    return Utf16Le(QStringLiteral("EMAIL\r\nNO\r\n131647685400000000\r\nIPM.Note<SUBJECT>") + subject
                   + QStringLiteral("\r\n1\r\n-1\r\n1\r\n"));
}

// Four items go through one link into a PST beside an existing file of the same name. Each answer
// must follow a single size report that matches the file on disk. The result must then read back
// the same in our engine, pffexport and readpst.
TEST(EnginePst, HandMadeItemsReadBackAlikeByEveryReader)
{
    ExportTestApp();
    QTemporaryDir work;
    QTemporaryDir out;
    ASSERT_TRUE(work.isValid() && out.isValid());
    const QString source = work.path() + '/';
    const QString temp = GetProgramTempFolder();
    // A file of that name is there before: it stays as it is.
    WriteFile(out.filePath("OUTLOOK.PST"), "not ours");

    CReportRecorder window;
    CEngineLink link;
    // The name OUTLOOK.PST is already taken, so the engine creates OUTLOOK(1).PST instead and
    // announces that path as the first field of its last strings report, which is checked against
    // pst below.
    ASSERT_TRUE(link.Start(out.path() + '/', QStringLiteral("OUTLOOK.PST"), QString(), QString(), nullptr, 0))
        << link.GetLastError().toStdString();
    const QString pst = out.filePath("OUTLOOK(1).PST");
    ASSERT_FALSE(window.m_reports.isEmpty());
    EngineStringsReport created;
    ASSERT_TRUE(ParseStringsReport(window.m_reports.back().bytes, created));
    EXPECT_EQ(created.first, pst);

    struct Step
    {
        QString folder;
        int kind;
        QString subject;  // empty: the full test item
    };
    // The two Grüße items share a folder, the card goes to Contacts with kind 3, and the last item
    // goes to the Inbox parent after its child folder has already been filled.
    const Step steps[] = {
        {kInboxPath, 1, QString()},
        {kInboxPath, 1, QStringLiteral("Second")},
        {QStringLiteral("Top of Outlook data file\\Contacts"), 3, QStringLiteral("Card")},
        {QStringLiteral("Top of Outlook data file\\Inbox"), 1, QStringLiteral("Parent")},
    };
    QString selected;
    for (const Step& step : steps) {
        // A folder is selected only when it changes, so the second item relies on the selection
        // made for the first.
        if (step.folder != selected) {
            ASSERT_TRUE(link.SelectFolder(step.folder, step.kind));
        }
        selected = step.folder;
        // An empty subject writes the full test item's inputs; any other step writes the EML into
        // the source folder, and the info file plus an empty property file into the program temp
        // folder.
        if (step.subject.isEmpty()) {
            WriteTestItemInputs(source, temp);
        } else {
            WriteFile(source + "EmlFile.Eml", SimpleEml(step.subject));
            WriteFile(temp + "11comtextjj.t", SimpleInfo(step.subject));
            WriteFile(temp + "11comtextjj.tProp", QByteArray());
        }
        // Clearing first makes the single report counted below belong to this item alone.
        window.m_reports.clear();
        ASSERT_TRUE(link.ConvertFile(source, QString(), kConvertPst)) << link.GetLastError().toStdString();
        // The size report arrives before the answer, and grows.
        ASSERT_EQ(window.m_reports.size(), 1);
        int64_t size = 0;
        EXPECT_EQ(window.m_reports.front().kind, ENGINE_REPORT_SIZE);
        EXPECT_TRUE(ParseSizeReport(window.m_reports.front().bytes, size));
        // The reported size equals the file's size on disk when the answer comes back, so the
        // item's blocks are already written by then.
        EXPECT_EQ(size, QFileInfo(pst).size());
    }
    link.Close();
    EXPECT_EQ(ReadFile(out.filePath("OUTLOOK.PST")), QByteArray("not ours"));
    // An empty string means the layout check found nothing wrong; the refused-write test below
    // expects a non-empty one.
    EXPECT_EQ(CheckStoreLayout(pst), QString());

    std::vector<ReadBackMessage> ours;
    QMap<QString, QString> classes;
    ASSERT_TRUE(ReadWithOurEngine(pst, ours, &classes));
    const QString inbox = QStringLiteral("/Top of Outlook data file/Inbox/Grüße");
    EXPECT_EQ(classes.value(inbox), QStringLiteral("IPF.Note"));
    EXPECT_EQ(classes.value(QStringLiteral("/Top of Outlook data file/Contacts")), QStringLiteral("IPF.Contact"));
    // Keys are the folder path and the subject joined by '|'. The list is in code-point order: '/'
    // (0x2F) sorts before '|' (0x7C), and '<' before 'S'.
    const QStringList expected = {
        QStringLiteral("/Top of Outlook data file/Contacts|Card"),
        QStringLiteral("/Top of Outlook data file/Inbox/Grüße|") + kSubject,
        QStringLiteral("/Top of Outlook data file/Inbox/Grüße|Second"),
        QStringLiteral("/Top of Outlook data file/Inbox|Parent"),
    };
    EXPECT_EQ(MessageKeys(ours), expected);
    for (const ReadBackMessage& message : ours) {
        if (message.subject != kSubject)
            continue;
        EXPECT_EQ(message.attachments.value(QStringLiteral("daten.bin")), kAttachmentBytes);
        EXPECT_EQ(message.embeddedMessages, 1);
        // The dump's named property takes the first id after the map's own
        // entry; the unnamed one is not written under its raw id.
        EXPECT_EQ(message.properties.value(0x8001), QByteArray::fromHex("0a000000"));
        EXPECT_FALSE(message.properties.contains(0x8123));
        EXPECT_EQ(message.properties.value(0x0E06).size(), 8);
    }

    std::vector<ReadBackMessage> pff;
    QString error;
    ASSERT_TRUE(ReadWithPffexport(pst, out.path(), pff, error)) << error.toStdString();
    EXPECT_EQ(MessageKeys(pff), expected);
    std::vector<ReadBackMessage> readpst;
    ASSERT_TRUE(ReadWithReadpst(pst, out.path(), readpst, error)) << error.toStdString();
    EXPECT_EQ(MessageKeys(readpst), expected);
    // The peers' read-backs key attachments by the SHA-256 hex of their content, so only the bytes
    // are compared, not the name daten.bin.
    for (const auto* peer : {&pff, &readpst})
        for (const ReadBackMessage& message : *peer)
            if (message.subject == kSubject) {
                EXPECT_TRUE(message.attachments.contains(Sha256Hex(kAttachmentBytes)));
            }
}

// Items sent each in a folder of its own, without waiting for the answers:
// the engine answers them in order, each with its own reports, and a bad one
// among them costs only itself.
TEST(EnginePst, ItemsSentAheadAreAnsweredInOrder)
{
    ExportTestApp();
    QTemporaryDir work;
    QTemporaryDir out;
    ASSERT_TRUE(work.isValid() && out.isValid());
    CReportRecorder window;
    CEngineLink link;
    ASSERT_TRUE(link.Start(out.path() + '/', QStringLiteral("AHEAD.PST"), QString(), QString(), nullptr, 0))
        << link.GetLastError().toStdString();
    ASSERT_TRUE(link.SelectFolder(QStringLiteral("Top of Outlook data file\\Inbox"), 1));
    window.m_reports.clear();
    // Twenty-four items are queued before any answer is taken.
    constexpr int kItems = 24;
    // Without its property dump, item 5 cannot be read.
    constexpr int kBad = 5;
    QStringList expected;
    for (int i = 0; i < kItems; ++i) {
        const QString subject = QStringLiteral("Item %1").arg(i);
        // Each item gets its own numbered folder holding the fixed engine file names, which
        // kConvertPstFromItemFolder reads instead of the program temp folder.
        const QString folder = work.filePath(QString::number(i)) + '/';
        ASSERT_TRUE(QDir().mkpath(folder));
        WriteFile(folder + kEngineEmlName, SimpleEml(subject));
        WriteFile(folder + kItemInfoName, SimpleInfo(subject));
        // Only the bad item lacks the empty property file, and only the bad item is left out of
        // the expected keys.
        if (i != kBad) {
            WriteFile(folder + "11comtextjj.tProp", QByteArray());
            expected << QStringLiteral("/Top of Outlook data file/Inbox|") + subject;
        }
        // Nothing is awaited here; AheadCount then shows all 24 items still pending.
        ASSERT_TRUE(link.ConvertFileAhead(folder, QString(), kConvertPstFromItemFolder));
    }
    EXPECT_EQ(link.AheadCount(), static_cast<size_t>(kItems));
    for (int i = 0; i < kItems; ++i) {
        SCOPED_TRACE(i);
        CEngineOutcome outcome;
        // Outcomes are taken in send order, so outcome i must belong to item i. The bad item alone
        // answers 0 and carries a strings report instead of a size report.
        ASSERT_TRUE(link.TakeOutcome(outcome, true));
        EXPECT_FALSE(outcome.linkLost);
        EXPECT_EQ(outcome.answer, i == kBad ? 0u : 1u);
        ASSERT_EQ(outcome.reports.size(), 1u);
        EXPECT_EQ(outcome.reports[0].kind, i == kBad ? ENGINE_REPORT_STRINGS : ENGINE_REPORT_SIZE);
        EngineStringsReport report;
        // The text is compared only when the payload parses; a failure to parse leaves only the
        // kind check above.
        if (i == kBad && ParseStringsReport(outcome.reports[0].payload, report)) {
            EXPECT_EQ(report.second, QStringLiteral("The item's properties cannot be read"));
        }
    }
    CEngineOutcome none;
    // After 24 outcomes the queue is empty.
    EXPECT_FALSE(link.TakeOutcome(none, true));
    // Nothing reached the window meanwhile: the reports are the outcomes'.
    EXPECT_TRUE(window.m_reports.isEmpty());
    ASSERT_TRUE(link.Close());

    const QString pst = out.filePath("AHEAD.PST");
    std::vector<ReadBackMessage> readpst;
    QString error;
    ASSERT_TRUE(ReadWithReadpst(pst, out.path(), readpst, error)) << error.toStdString();
    // Both lists are sorted, so the comparison does not depend on the order readpst lists messages
    // in.
    QStringList keys = MessageKeys(readpst);
    keys.sort();
    expected.sort();
    EXPECT_EQ(keys, expected);
}

// Each damaged input must fail only its own item, with a strings report and no size report, and
// the engine must still add a good item afterwards.
TEST(EnginePst, DamagedInputIsAnsweredZeroAndTheEngineGoesOn)
{
    ExportTestApp();
    QTemporaryDir out;
    InProcessEngine e;
    // No PST open yet.
    EXPECT_FALSE(e.Add(SimpleEml("early"), SimpleInfo("early"), QByteArray()));
    EXPECT_TRUE(e.Reported(ENGINE_REPORT_STRINGS));
    ASSERT_TRUE(e.Open(out.path(), QStringLiteral("B.PST")));
    ASSERT_TRUE(e.Select(QStringLiteral("Inbox"), 1));

    // One well-formed dump record, reused across the cases so that each case damages exactly one
    // of the three inputs.
    const QByteArray good = DumpRecord(0x0017, 0x0003, "FAKE", QByteArray::fromHex("01000000"));
    struct Case
    {
        const char* what;
        QByteArray eml;
        QByteArray info;
        QByteArray dump;
    };
    const Case cases[] = {
        {"missing EML", QByteArray(), SimpleInfo("x"), good},
        {"EML of nothing", QByteArray("\x01\x02", 2), SimpleInfo("x"), good},
        {"garbled info file", SimpleEml("x"), QByteArray("\xff\xfe\x00", 3), good},
        {"info file too short", SimpleEml("x"), Utf16Le(QStringLiteral("EMAIL\r\nNO\r\n")), good},
        {"dump cut mid-record", SimpleEml("x"), SimpleInfo("x"), good.left(good.size() - 2)},
        {"dump sized past its end", SimpleEml("x"), SimpleInfo("x"),
         DumpRecord(0x0017, 0x0003, "FAKE", QByteArray::fromHex("01000000")).replace(10, 4, QByteArray::fromHex("ffffff7f"))},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(e.Add(c.eml, c.info, c.dump)) << c.what;
        EXPECT_TRUE(e.Reported(ENGINE_REPORT_STRINGS)) << c.what;
        // No size report means the failed item did not grow the file.
        EXPECT_FALSE(e.Reported(ENGINE_REPORT_SIZE)) << c.what;
    }
    // After six failures the engine still takes a good item, and this item is the only message
    // read back.
    ASSERT_TRUE(e.Add(SimpleEml("after"), SimpleInfo("after"), good));
    EXPECT_TRUE(e.Send(ENGINE_CMD_CLOSE, QByteArray()));

    std::vector<ReadBackMessage> ours;
    ASSERT_TRUE(ReadWithOurEngine(out.filePath("B.PST"), ours));
    // The folder was selected as plain "Inbox", so it reads back at the root, not under a top
    // folder.
    EXPECT_EQ(MessageKeys(ours), QStringList{QStringLiteral("/Inbox|after")});
    EXPECT_EQ(CheckStoreLayout(out.filePath("B.PST")), QString());
}

TEST(EnginePst, NamesAreTakenInTurnAndNeverLeadOutOfTheFolder)
{
    ExportTestApp();
    QTemporaryDir out;
    // The number goes before the last extension: MAIL.PST.OLD and MAIL.PST(1).OLD are taken, so
    // MAIL.PST(2).OLD must be created.
    WriteFile(out.filePath("MAIL.PST.OLD"), "x");
    WriteFile(out.filePath("MAIL.PST(1).OLD"), "y");
    // The store is private, whatever the user's umask would let others read.
    const mode_t umaskBefore = ::umask(022);
    InProcessEngine e;
    const bool opened = e.Open(out.path(), QStringLiteral("MAIL.PST.OLD"));
    ::umask(umaskBefore);
    ASSERT_TRUE(opened);
    ASSERT_TRUE(e.Send(ENGINE_CMD_CLOSE, QByteArray()));
    EXPECT_TRUE(QFileInfo(out.filePath("MAIL.PST(2).OLD")).size() > 0);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(out.filePath("MAIL.PST(2).OLD")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadFile(out.filePath("MAIL.PST.OLD")), QByteArray("x"));

    // A name that fits the system only unnumbered, and is taken: the failure
    // names the numbered name tried, not the file that is there.
    const QString stem(251, QLatin1Char('L'));
    WriteFile(out.filePath(stem + ".PST"), "z");
    InProcessEngine tooLong;
    EXPECT_FALSE(tooLong.Open(out.path(), stem + ".PST"));
    EngineStringsReport failure;
    // If several strings reports arrive, the last one is the one checked.
    for (const CEngineFrame& frame : std::as_const(tooLong.frames))
        if (frame.kind == ENGINE_REPORT_STRINGS) {
            ASSERT_TRUE(ParseStringsReport(frame.payload, failure));
        }
    EXPECT_EQ(failure.first, out.filePath(stem + "(1).PST"));
    EXPECT_EQ(failure.second, QStringLiteral("Unable to create the PST file: File name too long"));

    // Names that climb out of the folder, contain a separator, or are the dot entries are all
    // refused with a strings report.
    for (const char* name : {"../up.pst", "a/b.pst", "..", "."}) {
        InProcessEngine bad;
        EXPECT_FALSE(bad.Open(out.path(), QString::fromLatin1(name))) << name;
        EXPECT_TRUE(bad.Reported(ENGINE_REPORT_STRINGS)) << name;
    }
    // Nothing named up.pst may appear in the output folder's parent.
    EXPECT_FALSE(QFile::exists(QFileInfo(out.path()).dir().filePath("up.pst")));
}

// Blocks reach the file once per item; a write the file system refuses
// fails that item at once (report 4, no size), and the file is never
// finished, rather than every item looking added until the close.
TEST(EnginePst, AWriteTheFileSystemRefusesFailsTheItem)
{
    ExportTestApp();
    QTemporaryDir out;
    InProcessEngine e;
    ASSERT_TRUE(e.Open(out.path(), QStringLiteral("FULL.PST")));
    ASSERT_TRUE(e.Select(QStringLiteral("Inbox"), 1));
    // The first item is added while the file may still grow; the limit set below is taken from the
    // size it leaves.
    ASSERT_TRUE(e.Add(SimpleEml("fits"), SimpleInfo("fits"), QByteArray()));
    const QString pst = out.filePath("FULL.PST");

    // The file may not grow past its present size from here on.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the test
    // process.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = saved;
    // The soft limit equals the current size, so any growth of the file is refused.
    limit.rlim_cur = static_cast<rlim_t>(QFileInfo(pst).size());
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    const bool added = e.Add(SimpleEml("too much"), SimpleInfo("too much"), QByteArray());
    // The results are captured before the limit and the handler are restored, and checked only
    // afterwards, so no assertion can return with the limit still in place.
    const bool failureReported = e.Reported(ENGINE_REPORT_STRINGS);
    const bool sizeReported = e.Reported(ENGINE_REPORT_SIZE);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(added);
    EXPECT_TRUE(failureReported);
    EXPECT_FALSE(sizeReported);
    // The refused write leaves the store unfinished: Close fails and the layout check reports a
    // fault.
    EXPECT_FALSE(e.Send(ENGINE_CMD_CLOSE, QByteArray()));
    EXPECT_NE(CheckStoreLayout(pst), QString());
}

TEST(EnginePst, AnEngineNeverClosedLeavesAFileReadersRefuse)
{
    ExportTestApp();
    QTemporaryDir out;
    {
        InProcessEngine e;
        ASSERT_TRUE(e.Open(out.path(), QStringLiteral("CUT.PST")));
        ASSERT_TRUE(e.Select(QStringLiteral("Inbox"), 1));
        ASSERT_TRUE(e.Add(SimpleEml("lost"), SimpleInfo("lost"), QByteArray()));
    }
    const QString pst = out.filePath("CUT.PST");
    ASSERT_TRUE(QFile::exists(pst));
    // Our own store engine opens it too, as it opens any damaged file, to
    // recover from it; readers of whole stores refuse it.
    for (const QString& reader : {QStringLiteral("pffinfo"), QStringLiteral("readpst")}) {
        QProcess process;
        // readpst gets quiet mode and the output folder; pffinfo takes only the path.
        process.start(reader, reader == QStringLiteral("readpst") ? QStringList{"-q", "-o", out.path(), pst}
                                                                  : QStringList{pst});
        // A reader that fails to start or runs past 60 seconds fails the assertion instead of
        // passing silently.
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_NE(process.exitCode(), 0) << reader.toStdString();
    }
}

} // namespace

namespace {

// A 300-message folder split by a small threshold: each part a whole store
// with the folder's path, each message in exactly one part, and the file
// of that name that was there before left alone.
TEST(EnginePst, AFolderSplitsIntoWholeStoresThatShareItsMessages)
{
    ExportTestApp();
    QTemporaryDir work;
    QTemporaryDir out;
    ASSERT_TRUE(work.isValid() && out.isValid());
    const QString source = work.path() + '/';
    const QString temp = GetProgramTempFolder();
    WriteFile(out.filePath("SPLIT.PST"), "there before");
    constexpr int kMessages = 300;
    // The threshold is 150 KiB, 153600 bytes; at this size 300 messages end up in three parts.
    constexpr int64_t kThreshold = 150 * 1024;
    SetPstSplitThresholdForTests(kThreshold);

    CReportRecorder window;
    // The store is set up by hand with an output folder, a current folder path, and a tree handle
    // listed with its class at the same position, which is the state CheckPstSplit works from.
    COstStore store{QString{}};
    store.m_strSourcePath = QStringLiteral("/mail/Split.ost");
    store.m_saveOptions.m_strOutputFolder = out.path() + '/';
    store.m_saveOptions.m_nSplitCode = 1;
    store.m_strCurFolderPath = QStringLiteral("Top of Personal Folders\\Big");
    // The handle value 32 is only an opaque marker; the same value is added to the folder tree
    // list, and IPF.Note at the matching position in the class list.
    store.m_hCurFolderItem = reinterpret_cast<HTREEITEM>(uintptr_t(32));
    store.m_folders.m_treeItems.AddTail(store.m_hCurFolderItem);
    store.m_folders.m_classes.AddTail("IPF.Note");
    // SPLIT.PST already exists, so the first part is created as SPLIT(1).PST.
    ASSERT_TRUE(store.m_engineLink.Start(store.m_saveOptions.m_strOutputFolder, store.MakePstName(), QString(),
                                         QString(), nullptr, 0));
    ASSERT_TRUE(store.m_engineLink.SelectFolder(store.m_strCurFolderPath, 1));
    QStringList subjects;
    for (int i = 0; i < kMessages; ++i) {
        // Three-digit zero padding keeps the sorted keys in numeric order, for example Message 007
        // before Message 010.
        const QString subject = QStringLiteral("Message %1").arg(i, 3, 10, QLatin1Char('0'));
        subjects.append(QStringLiteral("/Top of Personal Folders/Big|") + subject);
        WriteFile(source + "EmlFile.Eml", SimpleEml(subject));
        WriteFile(temp + "11comtextjj.t", SimpleInfo(subject));
        WriteFile(temp + "11comtextjj.tProp", QByteArray());
        window.m_reports.clear();
        ASSERT_TRUE(store.m_engineLink.ConvertFile(source, QString(), kConvertPst)) << i;
        // What the main frame does with the size report.
        ASSERT_FALSE(window.m_reports.isEmpty());
        // The size report is stored in m_nPstSize before CheckPstSplit, just as the main frame
        // does, so the split decision sees the size after this item.
        ASSERT_TRUE(ParseSizeReport(window.m_reports.back().bytes, store.m_nPstSize));
        store.CheckPstSplit();
    }
    store.m_engineLink.Close();
    SetPstSplitThresholdForTests(0);

    EXPECT_EQ(ReadFile(out.filePath("SPLIT.PST")), QByteArray("there before"));
    const QStringList parts = {"SPLIT(1).PST", "SPLIT(2).PST", "SPLIT(3).PST"};
    // The listing is sorted by name, and '(' (0x28) sorts before '.' (0x2E), so the three parts
    // come before SPLIT.PST.
    EXPECT_EQ(Joined(QDir(out.path()).entryList(QDir::Files, QDir::Name)), Joined(parts + QStringList{"SPLIT.PST"}));
    QStringList ours;
    QStringList pff;
    QStringList readpst;
    for (const QString& part : parts) {
        SCOPED_TRACE(part.toStdString());
        const QString path = out.filePath(part);
        EXPECT_EQ(CheckStoreLayout(path), QString());
        std::vector<ReadBackMessage> messages;
        ASSERT_TRUE(ReadWithOurEngine(path, messages));
        EXPECT_FALSE(messages.empty());
        ours += MessageKeys(messages);
        QString error;
        // Each part gets a fresh folder for the peers' extracted output, so one part's files
        // cannot count toward another's.
        QTemporaryDir peers;
        messages.clear();
        ASSERT_TRUE(ReadWithPffexport(path, peers.path(), messages, error)) << error.toStdString();
        pff += MessageKeys(messages);
        messages.clear();
        ASSERT_TRUE(ReadWithReadpst(path, peers.path(), messages, error)) << error.toStdString();
        readpst += MessageKeys(messages);
    }
    // Every reader's keys from all parts, once sorted, must equal the 300 subjects exactly, so a
    // message lost or repeated across parts changes the joined string.
    for (QStringList* keys : {&ours, &pff, &readpst}) {
        keys->sort();
        EXPECT_EQ(Joined(*keys), Joined(subjects));
    }
}

} // namespace
