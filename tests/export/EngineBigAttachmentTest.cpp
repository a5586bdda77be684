// Attachments past the engine's memory limit: held in work files while the
// item is converted and written from there a piece at a time, into the same
// MSG, HTML and text bytes as from memory and into a PST that pffexport reads
// whole; a work file or an output the disk refuses fails the item with a
// reason instead of leaving a shortened attachment.
#include "EngineTestSupport.h"
#include "InProcessEngine.h"
#include "MailTestSupport.h"
#include "PstReadBack.h"

#include "engine/CompoundFileWriter.h"
#include "engine/EngineItem.h"
#include "platform/FullDisk.h"
#include "store/EngineLink.h"
#include "store/EngineRecords.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace {

QByteArray Noise(qsizetype size, uint32_t seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        bytes[i] = static_cast<char>(seed >> 16);
    }
    return bytes;
}

// Several big sectors of attachment, and an attached message with a big
// attachment of its own.
const QByteArray kOuter = Noise(300000, 7);
const QByteArray kInner = Noise(120000, 11);

QByteArray BigItemEml()
{
    const QByteArray inner = "From: Cy <cy@example.com>\r\nTo: ann@example.com\r\nSubject: Inner\r\nMIME-Version: 1.0\r\n"
                             "Content-Type: multipart/mixed; boundary=\"in\"\r\n\r\n--in\r\n"
                             "Content-Type: text/plain; charset=utf-8\r\n\r\ninner body\r\n--in\r\n"
                             "Content-Type: application/octet-stream; name=\"inner.bin\"\r\n"
                             "Content-Disposition: attachment; filename=\"inner.bin\"\r\n"
                             "Content-Transfer-Encoding: base64\r\n\r\n"
                           + kInner.toBase64() + "\r\n--in--\r\n";
    return "From: Ann <ann@example.com>\r\nTo: bob@example.com\r\nSubject: Big\r\n"
           "Date: Tue, 06 Mar 2018 21:09:00 +0000\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
           "Content-Type: text/plain; charset=utf-8\r\n\r\nbody\r\n--b\r\n"
           "Content-Type: application/octet-stream; name=\"big.bin\"\r\n"
           "Content-Disposition: attachment; filename=\"big.bin\"\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\n"
         + kOuter.toBase64() + "\r\n--b\r\nContent-Type: message/rfc822\r\n\r\n" + inner + "\r\n--b--\r\n";
}

QByteArray BigItemInfo()
{
    return Utf16Le(QStringLiteral("EMAIL\r\nNO\r\n131647685400000000\r\nIPM.Note<SUBJECT>Big\r\n1\r\n-1\r\n1\r\n"));
}

// Sets the limit for one scope; the engine's own comes back after it.
class CMemoryLimit
{
public:
    explicit CMemoryLimit(uint64_t bytes) : m_saved(AttachmentMemoryLimit()) { SetAttachmentMemoryLimit(bytes); }
    ~CMemoryLimit() { SetAttachmentMemoryLimit(m_saved); }

private:
    uint64_t m_saved;
};

// Files may not grow past a size for one scope: a full disk.
class CFileSizeLimit
{
public:
    explicit CFileSizeLimit(uint64_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = m_saved;
        limit.rlim_cur = static_cast<rlim_t>(bytes);
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~CFileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    struct rlimit m_saved {};
    void (*m_handler)(int) = nullptr;
};

TEST(EngineBigAttachment, HeldInWorkFilesTheLoadedItemIsTheSame)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("EmlFile.Eml"));
    ASSERT_TRUE(WriteTestFile(path, BigItemEml()));
    CEngineItem item;
    QString reason;
    {
        CMemoryLimit limit(1000);
        ASSERT_TRUE(LoadItemFromEmlFile(path, false, item, reason)) << reason.toStdString();
    }
    ASSERT_EQ(item.attachments.size(), 2);
    const CEngineAttachment& big = item.attachments[0];
    ASSERT_TRUE(big.file && big.data.isEmpty());
    EXPECT_EQ(big.Size(), uint64_t(kOuter.size()));
    QByteArray bytes;
    ASSERT_TRUE(big.file->ReadAll(bytes));
    EXPECT_EQ(bytes, kOuter);
    // The attached message, and its own attachment, are in work files too.
    const CEngineAttachment& message = item.attachments[1];
    ASSERT_TRUE(message.file && message.embedded);
    EXPECT_EQ(message.embedded->subject, QStringLiteral("Inner"));
    // Its eml is its header block, as the part writes it (LF line ends).
    EXPECT_TRUE(message.embedded->eml.startsWith("From: Cy") && message.embedded->eml.endsWith("\n\n")
                && !message.embedded->eml.contains("inner body"))
        << message.embedded->eml.toStdString();
    ASSERT_EQ(message.embedded->attachments.size(), 1);
    ASSERT_TRUE(message.embedded->attachments[0].file);
    ASSERT_TRUE(message.embedded->attachments[0].file->ReadAll(bytes));
    EXPECT_EQ(bytes, kInner);
    // Nothing named is left in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("EmlFile.Eml")});
}

// Each output is the same file whether the attachments were in memory or
// in work files; olefile reads both attachments of the MSG whole.
TEST(EngineBigAttachment, OutputsFromWorkFilesAreTheBytesOfThoseFromMemory)
{
    ExportTestApp();
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    InProcessEngine run;
    const struct
    {
        int32_t code;
        const char* extension;
    } kinds[] = {{kConvertMsg, "msg"}, {kConvertHtml, "html"}, {kConvertText, "txt"}};
    for (const auto& kind : kinds) {
        const QString memory = out.filePath(QStringLiteral("memory.%1").arg(QLatin1String(kind.extension)));
        const QString files = out.filePath(QStringLiteral("files.%1").arg(QLatin1String(kind.extension)));
        ASSERT_TRUE(run.Add(BigItemEml(), BigItemInfo(), QByteArray(), memory, kind.code)) << run.Reason().toStdString();
        {
            CMemoryLimit limit(1000);
            ASSERT_TRUE(run.Add(BigItemEml(), BigItemInfo(), QByteArray(), files, kind.code))
                << run.Reason().toStdString();
        }
        EXPECT_GT(QFileInfo(files).size(), 0) << kind.extension;
        EXPECT_TRUE(ReadWholeTestFile(memory) == ReadWholeTestFile(files)) << kind.extension;
    }
    const QString script = QStringLiteral(
        "import sys, hashlib, olefile\n"
        "f = olefile.OleFileIO(sys.argv[1])\n"
        "for name in ['__attach_version1.0_#00000000/__substg1.0_37010102',\n"
        "             '__attach_version1.0_#00000001/__substg1.0_3701000D/__attach_version1.0_#00000000/"
        "__substg1.0_37010102']:\n"
        "    print(hashlib.sha256(f.openstream(name).read()).hexdigest())\n");
    EXPECT_EQ(RunPython(script, {out.filePath(QStringLiteral("files.msg"))}), Sha256Hex(kOuter) + '\n' + Sha256Hex(kInner) + '\n');
}

// A message file bigger than the writer holds goes out in pieces, its
// header put in place last: olefile reads the attachment whole.
TEST(EngineBigAttachment, AMessageFilePastWhatTheWriterHoldsReadsWhole)
{
    ExportTestApp();
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const QByteArray data = Noise(CCompoundFileWriter::kHeldBytes + 512 * 1024, 13);
    const QByteArray eml = "From: Ann <ann@example.com>\r\nTo: bob@example.com\r\nSubject: Big\r\n"
                           "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
                           "Content-Type: text/plain; charset=utf-8\r\n\r\nbody\r\n--b\r\n"
                           "Content-Type: application/octet-stream; name=\"big.bin\"\r\n"
                           "Content-Disposition: attachment; filename=\"big.bin\"\r\n"
                           "Content-Transfer-Encoding: base64\r\n\r\n"
                         + data.toBase64() + "\r\n--b--\r\n";
    const QString msg = out.filePath(QStringLiteral("big.msg"));
    InProcessEngine run;
    ASSERT_TRUE(run.Add(eml, BigItemInfo(), QByteArray(), msg, kConvertMsg)) << run.Reason().toStdString();
    EXPECT_GT(QFileInfo(msg).size(), CCompoundFileWriter::kHeldBytes);
    const QString script = QStringLiteral(
        "import sys, hashlib, olefile\n"
        "f = olefile.OleFileIO(sys.argv[1])\n"
        "print(f.openstream('__substg1.0_0037001F').read().decode('utf-16-le'))\n"
        "print(hashlib.sha256(f.openstream('__attach_version1.0_#00000000/__substg1.0_37010102').read()).hexdigest())\n");
    EXPECT_EQ(RunPython(script, {msg}), "Big\n" + Sha256Hex(data) + '\n');
}

// The data trees are written from the work files: pffexport reads the
// same attachments, the big one whole, as from a PST made from memory, and
// the file is sound.
TEST(EngineBigAttachment, APstTakesAttachmentsFromWorkFilesWhole)
{
    ExportTestApp();
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    QList<QMultiMap<QString, QByteArray>> attachments;
    for (const uint64_t memoryLimit : {AttachmentMemoryLimit(), uint64_t(1000)}) {
        CMemoryLimit limit(memoryLimit);
        const QString name = QStringLiteral("LIMIT%1.PST").arg(memoryLimit);
        InProcessEngine run;
        ASSERT_TRUE(run.Open(out.path(), name) && run.Select(QStringLiteral("Inbox"), 1));
        ASSERT_TRUE(run.Add(BigItemEml(), BigItemInfo(), QByteArray())) << run.Reason().toStdString();
        ASSERT_TRUE(run.Send(ENGINE_CMD_CLOSE, QByteArray()));
        const QString pst = out.filePath(name);
        EXPECT_EQ(CheckStoreLayout(pst), QString());
        QTemporaryDir peers;
        std::vector<ReadBackMessage> messages;
        QString error;
        ASSERT_TRUE(ReadWithPffexport(pst, peers.path(), messages, error, QStringLiteral("/Top of Personal Folders")))
            << error.toStdString();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].readError, QString());
        EXPECT_TRUE(messages[0].attachments.contains(Sha256Hex(kOuter)));
        attachments.append(messages[0].attachments);
    }
    EXPECT_EQ(attachments[0], attachments[1]);
}

// A full disk while an attachment goes to its work file, or while the MSG
// is written from there, fails the item with a reason that says so, and no
// output is left.
TEST(EngineBigAttachment, AFullDiskFailsTheItemWithAReason)
{
    ExportTestApp();
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const struct
    {
        const char* what;
        int32_t code;
        uint64_t fileLimit;
        QString reason;
    } cases[] = {
        {"work file, msg", kConvertMsg, 64 * 1024, kWorkFileTooLargeText},
        {"work file, pst", kConvertPst, 64 * 1024, kWorkFileTooLargeText},
        {"msg output", kConvertMsg, uint64_t(kOuter.size()) + 4096, kDestinationFileTooLargeText},
        // An IMAP item's file goes beside the engine's input, a work folder.
        {"eml beside the input", kConvertEml, 64 * 1024, kWorkFileTooLargeText},
    };
    for (const auto& c : cases) {
        InProcessEngine run;
        if (c.code == kConvertPst) {
            ASSERT_TRUE(run.Open(out.path(), QStringLiteral("FULL.PST")) && run.Select(QStringLiteral("Inbox"), 1));
        }
        const QString msg = c.code == kConvertEml ? run.source.filePath(QStringLiteral("QSN0089433full.eml"))
                                                  : out.filePath(QStringLiteral("full.msg"));
        ASSERT_TRUE(run.WriteInputs(BigItemEml(), BigItemInfo(), QByteArray()));
        bool converted = false;
        {
            CMemoryLimit limit(1000);
            CFileSizeLimit full(c.fileLimit);
            converted = run.Convert(c.code == kConvertPst ? QString() : msg, c.code);
        }
        EXPECT_FALSE(converted) << c.what;
        EXPECT_EQ(run.Reason(), c.reason) << c.what;
        EXPECT_FALSE(QFile::exists(msg)) << c.what;
    }
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("FULL.PST")});
}

} // namespace
