// MSG output of our engine, read back by olefile and by msgconvert (Perl's
// Email::Outlook::Message), neither of which we wrote.
#include "EngineTestSupport.h"
#include "EngineTestItem.h"

#include "platform/WorkFolders.h"
#include "store/EngineLink.h"
#include "store/EngineRecords.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// Runs python3 -c with the script and its arguments, waiting up to 60 seconds. A timeout or a
// nonzero exit returns "<failed: ...>" holding stderr instead of output, so the caller's
// line-count assertion fails and shows the error text.
QString RunPython(const QString& script, const QStringList& arguments)
{
    QProcess process;
    process.start("/usr/bin/python3", QStringList{"-c", script} + arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return "<failed: " + QString::fromUtf8(process.readAllStandardError()) + '>';
    return QString::fromUtf8(process.readAllStandardOutput());
}

class EngineMsgTest : public ::testing::Test
{
protected:
    // Writes the test item's inputs into m_work, starts the engine link with m_out as its output
    // folder, then converts m_work into m_out/1.msg. Both tests read that one file, and Start must
    // succeed before ConvertFile can run.
    void SetUp() override
    {
        ExportTestApp();
        ASSERT_TRUE(m_work.isValid() && m_out.isValid());
        WriteTestItemInputs(m_work.path() + '/', GetProgramTempFolder());
        ASSERT_TRUE(m_link.Start(m_out.path() + '/', QString(), QString(), QString(), nullptr, 0));
        ASSERT_TRUE(m_link.ConvertFile(m_work.path() + '/', m_out.filePath("1.msg"), kConvertMsg))
            << m_link.GetLastError().toStdString();
    }
    void TearDown() override { m_link.Close(); }

    QTemporaryDir m_work;
    QTemporaryDir m_out;
    CReportRecorder m_window;
    CEngineLink m_link;
};

// The script prints six lines: the required storage paths that are missing (expected none), three
// UTF-16LE strings with trailing NULs stripped, the first attachment's data in hex, a fixed-length
// property's value, the two name-id streams in hex, and the root CLSID.
TEST_F(EngineMsgTest, OlefileFindsTheRequiredStreamsAndValues)
{
    const QString script = QStringLiteral(
        "import sys, struct, olefile\n"
        "f = olefile.OleFileIO(sys.argv[1])\n"
        "need = ['__properties_version1.0', '__nameid_version1.0/__substg1.0_00020102',\n"
        "        '__nameid_version1.0/__substg1.0_00030102', '__nameid_version1.0/__substg1.0_00040102',\n"
        "        '__substg1.0_0037001F', '__substg1.0_1000001F', '__substg1.0_001A001F',\n"
        "        '__recip_version1.0_#00000000/__properties_version1.0',\n"
        "        '__recip_version1.0_#00000000/__substg1.0_3001001F',\n"
        "        '__recip_version1.0_#00000002/__substg1.0_39FE001F',\n"
        "        '__attach_version1.0_#00000001/__substg1.0_37010102',\n"
        "        '__attach_version1.0_#00000002/__substg1.0_3701000D/__properties_version1.0',\n"
        "        '__attach_version1.0_#00000002/__substg1.0_3701000D/__substg1.0_0037001F']\n"
        "print([n for n in need if not f.exists(n)])\n"
        "s = lambda n: f.openstream(n).read().decode('utf-16-le').rstrip('\\0')\n"
        "print(s('__substg1.0_0037001F'), '|', s('__substg1.0_001A001F'), '|', s('__attach_version1.0_#00000002/__substg1.0_3701000D/__substg1.0_0037001F'))\n"
        "print(f.openstream('__attach_version1.0_#00000001/__substg1.0_37010102').read().hex())\n"
        "props = f.openstream('__properties_version1.0').read()\n"
        "tags = [struct.unpack_from('<I', props, o)[0] for o in range(32, len(props), 16)]\n"
        "print(hex(struct.unpack_from('<I', props, 32 + 16 * tags.index(0x80000003) + 8)[0]), 0x81230003 in tags)\n"
        "entries = f.openstream('__nameid_version1.0/__substg1.0_00030102').read()\n"
        "guids = f.openstream('__nameid_version1.0/__substg1.0_00020102').read()\n"
        "print(entries.hex(), guids.hex())\n"
        "print(f.root.clsid)\n");
    // At least six lines are needed before indexing; on failure the whole output, including any
    // "<failed: ...>" text, is shown.
    const QStringList lines = RunPython(script, {m_out.filePath("1.msg")}).split('\n');
    ASSERT_GE(lines.size(), 6) << lines.join('\n').toStdString();
    EXPECT_EQ(lines[0], "[]");
    // The message's subject (0x0037), its message class (0x001A) and the subject inside the
    // attachment stored as an embedded message, read as the .msg stores them.
    EXPECT_EQ(lines[1], "<b>x</b> Grüße € | IPM.Note | Inner");
    EXPECT_EQ(lines[2], "00010203ff");
    // The named property got the file's first named id; the unnamed one is gone.
    EXPECT_EQ(lines[3], "0xa False");
    EXPECT_EQ(lines[4], "01850000" "0600" "0000" " " "0820060000000000c000000000000046");
    EXPECT_EQ(lines[5], "00020D0B-0000-0000-C000-000000000046");
}

TEST_F(EngineMsgTest, MsgconvertReadsTheMessageBack)
{
    const QString eml = m_out.filePath("back.eml");
    QProcess convert;
    // msgconvert runs from m_out and writes back.eml there, so the reading script gets a path
    // inside the temporary folder.
    convert.setWorkingDirectory(m_out.path());
    convert.start("msgconvert", {"--outfile", eml, m_out.filePath("1.msg")});
    ASSERT_TRUE(convert.waitForFinished(60000));
    ASSERT_EQ(convert.exitCode(), 0) << convert.readAllStandardError().toStdString();
    const QString script = QStringLiteral(
        "import sys, email, email.policy\n"
        "m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)\n"
        "print(m['subject'])\n"
        "print(m['from'].addresses[0].display_name, m['from'].addresses[0].addr_spec)\n"
        "print([a.addr_spec for a in m['to'].addresses], [a.addr_spec for a in m['cc'].addresses])\n"
        "body = m.get_body(preferencelist=('plain',))\n"
        "print('Hallo Wörld, 1 < 2 & {braces}' in body.get_content())\n"
        "atts = list(m.iter_attachments())\n"
        "print([(a.get_content_type(), a.get_filename()) for a in atts])\n"
        "print(atts[1].get_payload(decode=True).hex())\n"
        "inner = [a for a in atts if a.get_content_type() == 'message/rfc822']\n"
        "print(inner[0].get_payload()[0]['subject'] if inner else None)\n");
    const QStringList lines = RunPython(script, {eml}).split('\n');
    ASSERT_GE(lines.size(), 7) << lines.join('\n').toStdString();
    EXPECT_EQ(lines[0], "<b>x</b> Grüße €");
    EXPECT_EQ(lines[1], "Jörg Müller joerg@example.com");
    EXPECT_EQ(lines[2], "['anna@example.com', 'bob@example.com'] ['carle@example.com']");
    EXPECT_EQ(lines[3], "True");
    // Checked with contains rather than equality because the list also holds the attached message.
    EXPECT_TRUE(lines[4].contains("('application/octet-stream', 'daten.bin')")) << lines[4].toStdString();
    // The same bytes the first test found in the first attachment's data stream in the .msg.
    EXPECT_EQ(lines[5], "00010203ff");
    EXPECT_EQ(lines[6], "Inner");
}

} // namespace
