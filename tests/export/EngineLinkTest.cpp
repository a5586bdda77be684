// The link against the scripted fake engine: starting, the three records as
// bytes, answers, reports during a send, a dying engine, closing.
#include "EngineTestSupport.h"

#include "platform/LittleEndian.h"
#include "store/EngineLink.h"
#include "store/EngineRecords.h"
#include "TestPaths.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace {

// Each test gets its own temporary directory for the fake engine's script and frame log, and
// TearDown closes the link even when a failed ASSERT ends a test early, so no engine outlives its
// test.
class EngineLinkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ExportTestApp();
        ASSERT_TRUE(m_dir.isValid());
        // Points the link at the scripted fake engine; tests that want a missing engine overwrite
        // this before Start.
        m_link.m_strEnginePath = QStringLiteral(FAKE_ENGINE_PATH);
    }
    void TearDown() override
    {
        m_link.Close();
        // Clears the script variable so one test's script cannot drive the engine a later test
        // starts.
        qunsetenv("QUORLIN_FAKE_ENGINE_SCRIPT");
    }

    QString LogPath() const { return m_dir.filePath(QStringLiteral("records.bin")); }
    void Script(QStringList lines)
    {
        // The first script line tells the fake engine where to log every frame it receives;
        // ReadEngineLog reads that file back after Close.
        lines.prepend(QStringLiteral("log ") + LogPath());
        UseFakeEngineScript(m_dir, lines);
    }
    // Starts with only the output folder, no status recorder and 0 as the last argument, for tests
    // that do not inspect the open record.
    bool StartPlain() { return m_link.Start(QStringLiteral("/out/"), QString(), QString(), QString(), nullptr, 0); }

    QTemporaryDir m_dir;
    // Records the reports the engine sends while a record awaits its answer; it is never passed to
    // Start here.
    CReportRecorder m_window;
    CEngineLink m_link;
};

uint32_t Le32At(const QByteArray& bytes, int offset)
{
    // Reads four little-endian bytes; callers pass offsets with four bytes left, such as 10000 in
    // a 10004-byte folder record.
    return ReadLE32(reinterpret_cast<const uint8_t*>(bytes.constData()) + offset);
}

TEST_F(EngineLinkTest, MissingEngineFailsAndLaterCloseReturnsAtOnce)
{
    m_link.m_strEnginePath = m_dir.filePath(QStringLiteral("no-such-engine"));
    CReportRecorder status;
    EXPECT_FALSE(m_link.Start(QStringLiteral("/out/"), QString(), QString(), QString(), &status, 0));
    // A failed start still leaves a generated window title and sends no status texts.
    EXPECT_EQ(m_link.GetLastError(), "Unable to open outlook engne");
    EXPECT_TRUE(m_link.WindowTitle().startsWith("<GUID>{"));
    EXPECT_TRUE(status.m_statusTexts.isEmpty());
    QElapsedTimer clock;
    clock.start();
    m_link.Close();
    // With no engine running, Close has nothing to wait for and returns within 200 ms.
    EXPECT_LT(clock.elapsed(), 200);
    // Sends after a failed start are refused with the communication error.
    EXPECT_FALSE(m_link.ConvertFile("/w/", "/o/1.txt", 0));
    EXPECT_EQ(m_link.GetLastError(), "Can not comunicate with service");
}

TEST_F(EngineLinkTest, StartSendsStatusTextsAndTheOpenRecordBytes)
{
    Script({});
    CReportRecorder status;
    const QString folder = QStringLiteral("/home/u/Saved PST/");
    ASSERT_TRUE(m_link.Start(folder, QStringLiteral("OUTLOOK.PST"), QStringLiteral("three"),
                             QStringLiteral("four"), &status, 1));
    EXPECT_EQ(status.m_statusTexts,
              QStringList({"Saving Type: Pst File", "Trying to connect to outlook Services",
                           "Connected to outlook service", "Communicating with outlook service "}));
    const QString title = m_link.WindowTitle();
    // "<GUID>" is 6 characters and a braced GUID is 38, so a well-formed title is 44.
    EXPECT_EQ(title.size(), 6 + 38);
    EXPECT_TRUE(title.startsWith("<GUID>{") && title.endsWith('}'));
    m_link.Close();
    const QList<CEngineFrame> frames = ReadEngineLog(LogPath());
    // The open record, then an empty frame logged after it, which comes from Close since nothing
    // else is sent.
    ASSERT_EQ(frames.size(), 2);
    const QByteArray& record = frames[0].payload;
    EXPECT_EQ(frames[0].kind, 1124u);
    // Fixed fields of 520, 520, 1000 and 1000 bytes (260, 260, 500 and 500 UTF-16 units) end at
    // 3040; byte 3040 holds the last Start argument and the record is 3042 bytes long.
    ASSERT_EQ(record.size(), 3042);
    // The folder is 18 characters, so 36 bytes of UTF-16 and a 2-byte terminator.
    EXPECT_EQ(record.left(folder.size() * 2 + 2), Utf16Le(folder) + QByteArray(2, 0));
    EXPECT_EQ(record.mid(520, 24), Utf16Le("OUTLOOK.PST") + QByteArray(2, 0));
    EXPECT_EQ(record.mid(1040, 12), Utf16Le("three") + QByteArray(2, 0));
    EXPECT_EQ(record.mid(2040, 10), Utf16Le("four") + QByteArray(2, 0));
    EXPECT_EQ(record[3040], 1);
    EXPECT_EQ(frames[1].kind, 16u);
    EXPECT_TRUE(frames[1].payload.isEmpty());
}

TEST_F(EngineLinkTest, FolderAndConvertRecordBytes)
{
    Script({});
    ASSERT_TRUE(StartPlain());
    ASSERT_TRUE(m_link.SelectFolder("All AddressBook Contacts", 3));
    ASSERT_TRUE(m_link.SelectFolder("all addressbook contacts", 3));
    ASSERT_TRUE(m_link.SelectFolder("Top/Inbox/Ünïcode", 1));
    ASSERT_TRUE(m_link.ConvertFile("/work/TempBkp/", QString(), 3));
    ASSERT_TRUE(m_link.ConvertFile("/work/TempBkp/", "/out/7.msg", 9));
    m_link.Close();
    const QList<CEngineFrame> frames = ReadEngineLog(LogPath());
    // Open record, three folder records, two convert records and the frame from Close.
    ASSERT_EQ(frames.size(), 7);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(frames[i].kind, 1125u);
        ASSERT_EQ(frames[i].payload.size(), 10004);
    }
    // Only the exact-case name gets a trailing backslash: 25 characters give 50 bytes plus the
    // terminator, 52; the lower-case name stays 24 characters, 50 bytes.
    EXPECT_EQ(frames[1].payload.left(52), Utf16Le("All AddressBook Contacts\\") + QByteArray(2, 0));
    EXPECT_EQ(Le32At(frames[1].payload, 10000), 3u);
    EXPECT_EQ(frames[2].payload.left(50), Utf16Le("all addressbook contacts") + QByteArray(2, 0));
    // Non-ASCII characters are still one UTF-16 unit each: 17 characters, 34 bytes plus 2.
    EXPECT_EQ(frames[3].payload.left(36), Utf16Le("Top/Inbox/Ünïcode") + QByteArray(2, 0));
    EXPECT_EQ(Le32At(frames[3].payload, 10000), 1u);
    const QByteArray& pst = frames[4].payload;
    EXPECT_EQ(frames[4].kind, 1126u);
    // Two 600-byte string fields (300 units each) and a 4-byte number at offset 1200.
    ASSERT_EQ(pst.size(), 1204);
    EXPECT_EQ(pst.left(30), Utf16Le("/work/TempBkp/") + QByteArray(2, 0));
    // An empty output path leaves its whole field zeroed.
    EXPECT_EQ(pst.mid(600, 600), QByteArray(600, 0));
    EXPECT_EQ(Le32At(pst, 1200), 3u);
    EXPECT_EQ(frames[5].payload.mid(600, 22), Utf16Le("/out/7.msg") + QByteArray(2, 0));
    EXPECT_EQ(Le32At(frames[5].payload, 1200), 9u);
}

TEST_F(EngineLinkTest, LongStringsAreRefusedNamingTheField)
{
    Script({});
    struct Case
    {
        const char* field;
        std::function<bool(const QString&)> send;
        int limit;
    };
    ASSERT_TRUE(StartPlain());
    const Case cases[] = {
        {"folder path", [this](const QString& s) { return m_link.SelectFolder(s, 1); }, 4999},
        {"source folder", [this](const QString& s) { return m_link.ConvertFile(s, "/o/1.txt", 0); }, 299},
        {"output path", [this](const QString& s) { return m_link.ConvertFile("/w/", s, 0); }, 299},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        // Each limit is one unit below its field's size, leaving room for the terminator: 4999 of
        // 5000 and 299 of 300.
        EXPECT_TRUE(c.send(QString(c.limit, 'a')));
        EXPECT_FALSE(c.send(QString(c.limit + 1, 'a')));
        EXPECT_TRUE(m_link.GetLastError().contains(c.field)) << m_link.GetLastError().toStdString();
    }
    CEngineLink other;
    other.m_strEnginePath = QStringLiteral(FAKE_ENGINE_PATH);
    EXPECT_TRUE(other.Start(QString(259, 'f'), QString(259, 'n'), QString(499, 't'), QString(499, 'u'), nullptr, 0));
    // A refused Start also leaves the engine from the earlier successful Start not running.
    EXPECT_FALSE(other.Start(QString(), QString(260, 'n'), QString(), QString(), nullptr, 0));
    EXPECT_TRUE(other.GetLastError().contains("PST file name"));
    EXPECT_FALSE(other.IsRunning());
    m_link.Close();
    // The refused records never reached the engine.
    EXPECT_EQ(ReadEngineLog(LogPath()).size(), 7);
}

TEST_F(EngineLinkTest, ReadyAfterTwoSecondsStillConnects)
{
    // The engine signals ready only after 2 s, so Start must wait at least that long and still
    // succeed.
    Script({"ready-delay 2000"});
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(StartPlain());
    EXPECT_GE(clock.elapsed(), 2000);
}

TEST_F(EngineLinkTest, NoReadyOrAWrongTitleIsNoEngine)
{
    for (const char* line : {"no-ready", "wrong-title"}) {
        SCOPED_TRACE(line);
        Script({line});
        CReportRecorder status;
        QElapsedTimer clock;
        clock.start();
        // Whether the engine never signals ready or shows a different title, Start gives up within
        // 5 s and ends the engine.
        EXPECT_FALSE(m_link.Start("/out/", QString(), QString(), QString(), &status, 0));
        EXPECT_EQ(m_link.GetLastError(), "Can not comunicate with service");
        EXPECT_EQ(status.m_statusTexts.last(), "Can not comunicate with outlook service");
        EXPECT_LT(clock.elapsed(), 5000);
        EXPECT_FALSE(m_link.IsRunning());
    }
}

TEST_F(EngineLinkTest, AnswerZeroFailsWithTheErrorTextUnchanged)
{
    // Reply lines answer records in order, the first one the open record, so the 0 goes to the
    // first ConvertFile.
    Script({"reply answer 1", "reply answer 0"});
    ASSERT_TRUE(StartPlain());
    m_link.SetLastError("earlier");
    EXPECT_FALSE(m_link.ConvertFile("/w/", "/o/1.txt", 0));
    // An answer of 0 fails the send but sets no error text of its own.
    EXPECT_EQ(m_link.GetLastError(), "earlier");
    EXPECT_TRUE(m_link.ConvertFile("/w/", "/o/2.txt", 0));
}

TEST_F(EngineLinkTest, ReportsBeforeTheAnswerReachTheMainWindowFirst)
{
    // Before answering 0, the engine sends a size report and a strings report.
    Script({"reply answer 1", "reply size 1073741824; strings 7.msg|The file already exists; answer 0"});
    ASSERT_TRUE(StartPlain());
    EXPECT_FALSE(m_link.ConvertFile("/w/", "/o/7.msg", 9));
    ASSERT_EQ(m_window.m_reports.size(), 2);
    EXPECT_EQ(m_window.m_reports[0].kind, 3u);
    // 1073741824 is 2^30, which as 8 little-endian bytes is 00 00 00 40 followed by four zeros.
    EXPECT_EQ(m_window.m_reports[0].bytes, QByteArray::fromHex("0000004000000000"));
    EXPECT_EQ(m_window.m_reports[1].kind, 4u);
    // The strings report uses the convert record's layout: two 600-byte fields.
    ASSERT_EQ(m_window.m_reports[1].bytes.size(), 1204);
    EXPECT_EQ(m_window.m_reports[1].bytes.left(12), Utf16Le("7.msg") + QByteArray(2, 0));
    EXPECT_EQ(m_window.m_reports[1].bytes.mid(600, 48), Utf16Le("The file already exists") + QByteArray(2, 0));
}

// Returning 0 lets the send keep waiting; each call also runs pending Qt events.
uint8_t CountingPump(void* data)
{
    ++*static_cast<int*>(data);
    QCoreApplication::processEvents();
    return 0;
}

TEST_F(EngineLinkTest, EngineKilledDuringASendFailsAtOnceWhilePumping)
{
    // The engine sleeps 400 ms then exits without answering; the send must notice the exit well
    // before 2 s, calling the pump many times meanwhile.
    Script({"reply answer 1", "reply sleep 400; die"});
    int pumps = 0;
    m_link.SetPumpCallback(&CountingPump, &pumps);
    ASSERT_TRUE(StartPlain());
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(m_link.ConvertFile("/w/", "/o/1.txt", 0));
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_GT(pumps, 3);
    EXPECT_EQ(m_link.GetLastError(), "Can not comunicate with service");
    EXPECT_FALSE(m_link.IsRunning());
    // Once the engine is gone, later sends fail without waiting.
    EXPECT_FALSE(m_link.ConvertFile("/w/", "/o/2.txt", 0));
}

TEST_F(EngineLinkTest, AnUnknownRecordEndsTheLink)
{
    // An unrecognised record ends the link even though a valid answer follows it.
    Script({"reply answer 1", "reply bogus; answer 1"});
    ASSERT_TRUE(StartPlain());
    EXPECT_FALSE(m_link.ConvertFile("/w/", "/o/1.txt", 0));
    EXPECT_FALSE(m_link.IsRunning());
}

uint8_t CancelAtOnce(void*)
{
    return 1;
}

TEST_F(EngineLinkTest, ACancelledSendsLateAnswerIsNotTakenForTheNext)
{
    Script({"reply answer 1", "reply sleep 300; answer 1", "reply answer 0"});
    ASSERT_TRUE(StartPlain());
    m_link.SetPumpCallback(&CancelAtOnce, nullptr);
    // Cancelled at once, while the engine answers this record 1 only after 300 ms; the link must
    // discard that answer when it comes.
    EXPECT_FALSE(m_link.ConvertFile("/w/", "/o/1.txt", 0));
    m_link.SetPumpCallback(nullptr, nullptr);
    // The engine still answers the first record (1); this one's answer is 0.
    EXPECT_FALSE(m_link.ConvertFile("/w/", "/o/2.txt", 0));
    EXPECT_TRUE(m_link.ConvertFile("/w/", "/o/3.txt", 0));
}

// The answer a cancelled send still owes gets a short while at the close,
// not the close's own bound: an engine silent on it is ended.
TEST_F(EngineLinkTest, AfterACancelCloseWaitsBrieflyForTheOwedAnswer)
{
    Script({"reply answer 1", "reply sleep 10000; answer 1"});
    ASSERT_TRUE(StartPlain());
    m_link.SetPumpCallback(&CancelAtOnce, nullptr);
    EXPECT_FALSE(m_link.ConvertFile("/w/", "/o/1.txt", 0));
    m_link.SetPumpCallback(nullptr, nullptr);
    // The cancelled send's answer is still owed to the link.
    ASSERT_TRUE(m_link.HasOwedAnswers());
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(m_link.Close());
    // Close waits the cancel bound, not m_nCloseTimeoutMs, then ends the engine and reports
    // failure.
    EXPECT_GE(clock.elapsed(), m_link.m_nCancelWaitMs);
    EXPECT_LT(clock.elapsed(), m_link.m_nCancelWaitMs + 1000);
    EXPECT_FALSE(m_link.IsRunning());
}

TEST_F(EngineLinkTest, CloseWaitsForTheEngineAndKillsOnlyAfterItsBound)
{
    // With close-ignore the engine does not exit on the close record, so Close waits its 700 ms
    // bound before killing it; 600 leaves slack for the timer.
    Script({"reply answer 1", "close-ignore"});
    ASSERT_TRUE(StartPlain());
    m_link.m_nCloseTimeoutMs = 700;
    QElapsedTimer clock;
    clock.start();
    m_link.Close();
    EXPECT_GE(clock.elapsed(), 600);
    EXPECT_FALSE(m_link.IsRunning());
    const QString title = m_link.WindowTitle();
    EXPECT_FALSE(title.isEmpty());

    // Starting the same link again gives a new window title, and an engine that exits on close
    // lets Close return well under 1 s.
    Script({});
    ASSERT_TRUE(StartPlain());
    EXPECT_NE(m_link.WindowTitle(), title);
    clock.restart();
    m_link.Close();
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_FALSE(m_link.IsRunning());
}

// The save run closes its engine with its window alive: while the engine
// finishes its files (a big PST takes a while), the run's pump is called.
// Here the engine keeps running after its answer, and only the pump, the
// user's stand-in, ends it.
TEST_F(EngineLinkTest, TheRunsCloseServesTheWindowWhileTheEngineFinishes)
{
    Script({"reply answer 1", "close-ignore"});
    ASSERT_TRUE(StartPlain());
    // Without a pump the close would end only after this, and fail here.
    m_link.m_nCloseTimeoutMs = 120000;
    int pumps = 0;
    bool finishing = false;
    // The pump runs while Close waits for the still-running engine; Abandon inside it ends the
    // engine, so Close returns after one pump call instead of after 120 s.
    m_link.Close([&] {
        finishing = pumps++ == 0 && m_link.IsRunning() && m_link.IsClosing();
        m_link.Abandon();
    });
    EXPECT_EQ(pumps, 1);
    EXPECT_TRUE(finishing);
    EXPECT_FALSE(m_link.IsRunning());
}

} // namespace
