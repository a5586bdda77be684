// The frame's handling of the conversion engine's reports, alone and through
// a running link.
#include "UiTestSupport.h"

#include "platform/WindowMessages.h"
#include "store/EngineRecords.h"
#include "store/OstStore.h"
#include "ui/MainFrame.h"
#include "TestPaths.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Points a COPYDATASTRUCT at the caller's bytes, with the report kind in dwData and the byte count
// in cbData, and sends it to the frame as WM_COPYDATA. The bytes are only borrowed, so they must
// stay alive until the send returns. The tests read the effects right after the call, so the frame
// has handled the report by then.
LRESULT SendReport(CMainFrame& frame, quintptr kind, const QByteArray& bytes)
{
    COPYDATASTRUCT data;
    data.dwData = kind;
    data.cbData = static_cast<uint32_t>(bytes.size());
    data.lpData = bytes.constData();
    return SendMessage(&frame, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
}

// Declared as the fixture's first member so that UiTestApp() runs before m_frame is built. C++
// builds members in the order they are declared.
struct CApplicationFirst
{
    CApplicationFirst() { UiTestApp(); }
};

class EngineReportsTest : public ::testing::Test
{
protected:
    CApplicationFirst m_app;
    CMainFrame m_frame;
    // A store built from an empty string. It only receives reports while the frame's
    // m_pSavingStore points at it.
    COstStore m_store{QString{}};
};

TEST_F(EngineReportsTest, ReportsReachTheSavingStoreAndTheReportLists)
{
    const QByteArray size = QByteArray::fromHex("0100000002000000");
    const QByteArray strings = BuildStringsReport("7.msg", "The file already exists");
    SendReport(m_frame, ENGINE_REPORT_SIZE, size);
    SendReport(m_frame, ENGINE_REPORT_STRINGS, strings);
    EXPECT_EQ(m_store.m_nPstSize, 0);
    EXPECT_TRUE(m_frame.m_saveReportNames.isEmpty());

    m_frame.m_pSavingStore = &m_store;
    SendReport(m_frame, ENGINE_REPORT_SIZE, size);
    EXPECT_EQ(m_store.m_nPstSize, 0x200000001);
    SendReport(m_frame, ENGINE_REPORT_SIZE, QByteArray::fromHex("ffffffffffffffff"));
    // All bytes 0xff read as a signed 64-bit value give -1, so the size is kept signed, not
    // clamped.
    EXPECT_EQ(m_store.m_nPstSize, -1);
    // Another size or kind is ignored; so is a message without a record.
    SendReport(m_frame, ENGINE_REPORT_SIZE, size.left(4));
    SendReport(m_frame, ENGINE_REPORT_SIZE, size + 'x');
    SendReport(m_frame, 5, size);
    EXPECT_EQ(SendMessage(&m_frame, WM_COPYDATA, 0, 0), 0);
    EXPECT_EQ(m_store.m_nPstSize, -1);

    SendReport(m_frame, ENGINE_REPORT_STRINGS, strings);
    // The first 600 bytes of the strings report add no entry to either list, so a cut record is
    // dropped whole.
    SendReport(m_frame, ENGINE_REPORT_STRINGS, strings.left(600));
    EXPECT_EQ(m_frame.m_saveReportNames, QStringList({"7.msg"}));
    EXPECT_EQ(m_frame.m_saveReportTexts, QStringList({"The file already exists"}));
    // Cleared because m_store is destroyed before m_frame, which would otherwise keep a pointer to
    // a dead store.
    m_frame.m_pSavingStore = nullptr;
}

TEST_F(EngineReportsTest, ASizeReportedBeforeTheAnswerIsInPlaceWhenTheSendReturns)
{
    QTemporaryDir dir;
    const QString script = dir.filePath("script");
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Each script line answers one request in turn: one for Start, then one for each ConvertFile.
    // In the second and third lines a size report goes out before the answer.
    file.write("reply answer 1\nreply size 1610612736; answer 1\nreply size 5; answer 1\n");
    file.close();
    // The fake engine reads its replies from the file named by this variable.
    qputenv("QUORLIN_FAKE_ENGINE_SCRIPT", script.toLocal8Bit());
    m_store.m_engineLink.m_strEnginePath = QStringLiteral(FAKE_ENGINE_PATH);
    ASSERT_TRUE(m_store.m_engineLink.Start(dir.path() + '/', "OUTLOOK.PST", QString(), QString(), nullptr, 0));
    m_frame.m_pSavingStore = &m_store;
    ASSERT_TRUE(m_store.m_engineLink.ConvertFile(dir.path() + '/', QString(), kConvertPst));
    // The size report sent before the answer was already applied when ConvertFile returned.
    EXPECT_EQ(m_store.m_nPstSize, 1610612736);
    // With no store being saved the report is dropped.
    m_frame.m_pSavingStore = nullptr;
    ASSERT_TRUE(m_store.m_engineLink.ConvertFile(dir.path() + '/', QString(), kConvertPst));
    // The second conversion's size of 5 was dropped, so the earlier value stands.
    EXPECT_EQ(m_store.m_nPstSize, 1610612736);
    m_store.m_engineLink.Close();
    // Closing the link and unsetting the variable keeps later tests in this process from running
    // against the script.
    qunsetenv("QUORLIN_FAKE_ENGINE_SCRIPT");
}

} // namespace
