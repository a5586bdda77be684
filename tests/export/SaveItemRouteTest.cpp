// Where SaveItem sends an item: the output name from the item counter and the
// run's convert code, the engine's code, and the store and IMAP branches,
// recorded by the stand-in engine.
#include "EngineTestSupport.h"
#include "MailTestSupport.h"

#include "store/EngineRecords.h"
#include "store/MessageWriter.h"
#include "store/OstStore.h"
#include "platform/WorkFolders.h"
#include "TestPaths.h"

#include <QFile>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Keeps the path of each EML handed to the upload and reports success.
class CRecordingWriter : public CMessageWriter
{
public:
    QString ComposeItemEml(COstStore&, const CItemRowRef&, const CPropertyList&, const CSubnodeList&) override
    {
        return {};
    }
    bool UploadItem(COstStore&, const QString& emlPath) override
    {
        uploads << emlPath;
        return true;
    }
    QStringList uploads;
};

class SaveItemRoute : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ExportTestApp();
        UseFakeEngineScript(m_dir, {QStringLiteral("log ") + m_dir.filePath("records.bin")});
        m_store.m_engineLink.m_strEnginePath = QStringLiteral(FAKE_ENGINE_PATH);
        m_store.m_saveOptions.m_strOutputFolder = m_out.path() + '/';
        m_store.m_strOutputSubFolder = QStringLiteral("Inbox/");
        // With 7 items saved, the next output is named "7" plus the extension for the convert
        // code.
        m_store.m_nSavedCount = 7;
        m_store.m_pMessageWriter = &m_writer;
        QDir(m_out.path()).mkpath("Inbox");
        // A minimal message used as the source file for every SaveItem call.
        QFile eml(m_dir.filePath("item.eml"));
        ASSERT_TRUE(eml.open(QIODevice::WriteOnly));
        eml.write("Subject: x\r\n\r\nbody\r\n");
        eml.close();
        ASSERT_TRUE(m_store.m_engineLink.Start(m_out.path() + '/', "OUT.PST", QString(), QString(), nullptr, 0));
    }
    void TearDown() override { qunsetenv("QUORLIN_FAKE_ENGINE_SCRIPT"); }

    // The convert records the engine received.
    QList<EngineConvertRecord> Converted()
    {
        // Closes the link before reading, so the log is read only after the engine has stopped.
        m_store.m_engineLink.Close();
        QList<EngineConvertRecord> records;
        for (const CEngineFrame& frame : ReadEngineLog(m_dir.filePath("records.bin"))) {
            EngineConvertRecord record;
            if (frame.kind == ENGINE_CMD_CONVERT && ParseConvertRecord(frame.payload, record))
                records << record;
        }
        return records;
    }

    QTemporaryDir m_dir;
    QTemporaryDir m_out;
    CReportRecorder m_window;
    COstStore m_store{QString{}};
    CRecordingWriter m_writer;
};

TEST_F(SaveItemRoute, OutputNamesAndEngineCodes)
{
    const struct
    {
        int code;
        const char* name;  // "" sends the folder alone
        int engineCode;
    } cases[] = {
        {0, "7.txt", 0}, {1, "7.rtf", 1}, {3, "7.msg", 9}, {4, "7.doc", 4}, {5, "7.HTML", 5},
        {10, "7.mht", 10}, {1024, "7.eml", 1024}, {2, "", 2},
    };
    for (const auto& c : cases) {
        m_store.m_nConvertCode = c.code;
        m_store.SaveItem(m_dir.filePath("item.eml"));
    }
    const QList<EngineConvertRecord> records = Converted();
    ASSERT_EQ(records.size(), static_cast<qsizetype>(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(records[i].outputPath.toStdString(), (m_out.path() + "/Inbox/" + cases[i].name).toStdString());
        EXPECT_EQ(records[i].convertCode, cases[i].engineCode);
        EXPECT_TRUE(records[i].sourceFolder.endsWith('/'));
    }
}

TEST_F(SaveItemRoute, ATakenOutputNameIsNumberedNotReplaced)
{
    QFile taken(m_out.path() + "/Inbox/7.msg");
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.close();
    m_store.m_nConvertCode = 3;
    m_store.SaveItem(m_dir.filePath("item.eml"));
    const QList<EngineConvertRecord> records = Converted();
    ASSERT_EQ(records.size(), 1);
    // An existing "7.msg" is kept and the new output becomes "7(1).msg".
    EXPECT_EQ(records[0].outputPath.toStdString(), (m_out.path() + "/Inbox/7(1).msg").toStdString());
}

TEST_F(SaveItemRoute, StoreTargetAndImapBranches)
{
    // With the store as target the engine gets no output path and code 3, although the run's code
    // is 5.
    m_store.m_saveOptions.m_bStoreTarget = 1;
    m_store.m_nConvertCode = 5;
    m_store.SaveItem(m_dir.filePath("item.eml"));
    m_store.m_saveOptions.m_bStoreTarget = 0;
    // Target 4 converts to EML (engine code 1024) into the work folder instead of the output
    // folder.
    m_store.m_saveOptions.m_nTarget = 4;
    m_store.m_nConvertCode = 3;
    m_store.SaveItem(m_dir.filePath("item.eml"));
    const QList<EngineConvertRecord> records = Converted();
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].outputPath, "");
    EXPECT_EQ(records[0].convertCode, 3);
    // An IMAP item comes back into the work folder and goes on to the upload.
    EXPECT_TRUE(records[1].outputPath.endsWith("/QSN00894337.eml")) << records[1].outputPath.toStdString();
    EXPECT_TRUE(records[1].outputPath.startsWith(records[1].sourceFolder));
    EXPECT_EQ(records[1].convertCode, 1024);
    EXPECT_EQ(m_writer.uploads, QStringList({records[1].outputPath}));
    // After the upload the converted file is removed and the Inbox output folder stays empty.
    EXPECT_FALSE(QFile::exists(records[1].outputPath));
    EXPECT_TRUE(QDir(m_out.path() + "/Inbox").isEmpty());
}

TEST_F(SaveItemRoute, PdfWithoutAPageToPrintIsAFailureWithItsReason)
{
    // Code 2001 is sent to the engine as MHT (code 10, named "7.MHT"), yet SaveItem returns false
    // and records one failure note naming item 7.
    m_store.m_nConvertCode = 2001;
    EXPECT_FALSE(m_store.SaveItem(m_dir.filePath("item.eml")));
    const QStringList notes = FailureNotes(m_window);
    ASSERT_EQ(notes.size(), 1);
    EXPECT_TRUE(notes[0].startsWith("Item 7: ")) << notes[0].toStdString();
    const QList<EngineConvertRecord> records = Converted();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].outputPath.toStdString(), (m_out.path() + "/Inbox/7.MHT").toStdString());
    EXPECT_EQ(records[0].convertCode, 10);
}

// The engine reads the descriptor of the item being converted beside it: the
// file is this item's, UTF-16LE without a byte-order mark or terminator, and
// an old file never stands in for it.
TEST_F(SaveItemRoute, WritesTheItemInfoFileForEachItem)
{
    // The descriptor file lies in the program's temp folder and is rewritten for each item; the
    // second pass checks that the first item's file does not remain.
    const QString path = GetProgramTempFolder() + "11comtextjj.t";
    for (const QString& subject : {QStringLiteral("First \u20ac"), QStringLiteral("Second")}) {
        // Resetting first keeps fields of the previous item out of this one's descriptor.
        m_store.m_itemInfo.Reset();
        m_store.m_itemInfo.m_strSubject = subject;
        m_store.m_itemInfo.m_strMessageClass = "IPM.Note";
        m_store.m_nConvertCode = 0;
        // It names the item: the user's alone, whatever the umask lets through.
        const mode_t umaskBefore = ::umask(022);
        m_store.SaveItem(m_dir.filePath("item.eml"));
        ::umask(umaskBefore);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const QString text = m_store.m_itemInfo.FormatInfoText();
        // The file holds exactly the UTF-16 code units of FormatInfoText, two bytes each, with no
        // byte-order mark and no terminator.
        EXPECT_EQ(bytes, QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2));
        EXPECT_TRUE(text.contains("IPM.Note<SUBJECT>" + subject));
    }
}

} // namespace
