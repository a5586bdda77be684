// Our engine program through the link: each output format of a hand-made
// item, read back by GMime, Python's email package and unrtf; damaged input
// answered 0 with a report while the engine goes on.
#include "EngineTestSupport.h"
#include "EngineTestItem.h"

#include "platform/WorkFolders.h"
#include "store/EngineLink.h"
#include "store/EngineRecords.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QUuid>
#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs a reader we did not write; its output, or a failure.
QString RunPeer(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QStringLiteral("<failed: ") + QString::fromUtf8(process.readAllStandardError()) + '>';
    return QString::fromUtf8(process.readAllStandardOutput());
}

class EngineConversionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ExportTestApp();
        ASSERT_TRUE(m_work.isValid() && m_out.isValid());
        m_source = m_work.path() + '/';
        m_temp = GetProgramTempFolder();
        ASSERT_FALSE(m_temp.isEmpty());
        WriteInputs(kTestEml, TestInfoText(), TestDump());
        ASSERT_TRUE(m_link.Start(m_out.path() + '/', QString(), QString(), QString(), nullptr, 0))
            << m_link.GetLastError().toStdString();
    }
    void TearDown() override { m_link.Close(); }

    void WriteInputs(const QByteArray& eml, const QByteArray& info, const QByteArray& dump)
    {
        WriteFile(m_source + "EmlFile.Eml", eml);
        WriteFile(m_temp + "11comtextjj.t", info);
        WriteFile(m_temp + "11comtextjj.tProp", dump);
    }
    QString Out(const QString& name) const { return m_out.filePath(name); }
    bool Convert(const QString& name, int code) { return m_link.ConvertFile(m_source, Out(name), code); }

    QTemporaryDir m_work;
    QTemporaryDir m_out;
    QString m_source;
    QString m_temp;
    CReportRecorder m_window;
    CEngineLink m_link;
};

TEST_F(EngineConversionTest, EmlIsCopiedByteForByte)
{
    ASSERT_TRUE(Convert("1.eml", kConvertEml));
    EXPECT_EQ(ReadFile(Out("1.eml")), kTestEml);
    EXPECT_TRUE(m_window.m_reports.isEmpty());
}

TEST_F(EngineConversionTest, TextHoldsTheHeaderAndBodyInUtf8)
{
    ASSERT_TRUE(Convert("1.txt", kConvertText));
    const QString text = QString::fromUtf8(ReadFile(Out("1.txt")));
    EXPECT_TRUE(text.contains("From: Jörg Müller <joerg@example.com>\r\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("Subject: <b>x</b> Grüße €\r\n"));
    EXPECT_TRUE(text.contains("Cc: Çarlé <carle@example.com>"));
    EXPECT_TRUE(text.contains("Attachments: daten.bin; Inner"));
    EXPECT_TRUE(text.contains("Hallo Wörld, 1 < 2 & {braces} \\ back"));
}

TEST_F(EngineConversionTest, HtmlShowsEveryValueAsTextAndInlinesCidImages)
{
    ASSERT_TRUE(Convert("1.HTML", kConvertHtml));
    const QByteArray html = ReadFile(Out("1.HTML"));
    EXPECT_TRUE(html.contains("data:image/png;base64,iVBORw0KGgo="));
    EXPECT_FALSE(html.contains("cid:img1@x"));
    // An independent HTML parser sees the subject as text, never as a tag.
    const QString script = QStringLiteral(
        "import sys, html.parser\n"
        "class P(html.parser.HTMLParser):\n"
        "    def __init__(s):\n"
        "        super().__init__(); s.tags=[]; s.text=''\n"
        "    def handle_starttag(s, t, a): s.tags.append(t)\n"
        "    def handle_data(s, d): s.text += d\n"
        "p = P(); p.feed(open(sys.argv[1], encoding='utf-8').read())\n"
        "print('b' in p.tags, '<b>x</b> Grüße €' in p.text, 'Hallo Wörld' in p.text, 'Jörg Müller' in p.text)\n");
    EXPECT_EQ(RunPeer("/usr/bin/python3", {"-c", script, Out("1.HTML")}).trimmed(), "False True True True");
}

TEST_F(EngineConversionTest, MhtIsReadByGMimeAndPythonEmail)
{
    ASSERT_TRUE(Convert("1.mht", kConvertMht));
    g_mime_init();
    const QByteArray mht = ReadFile(Out("1.mht"));
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(mht.constData(), mht.size());
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
    ASSERT_NE(message, nullptr);
    EXPECT_STREQ(g_mime_message_get_subject(message), "<b>x</b> Grüße €");
    GMimeObject* root = g_mime_message_get_mime_part(message);
    ASSERT_TRUE(GMIME_IS_MULTIPART(root));
    EXPECT_TRUE(g_mime_content_type_is_type(g_mime_object_get_content_type(root), "multipart", "related"));
    GMimeObject* page = g_mime_multipart_get_part(GMIME_MULTIPART(root), 0);
    EXPECT_TRUE(g_mime_content_type_is_type(g_mime_object_get_content_type(page), "text", "html"));
    g_object_unref(message);
    g_object_unref(parser);
    g_object_unref(stream);

    const QString script = QStringLiteral(
        "import sys, email, email.policy\n"
        "m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)\n"
        "parts = list(m.iter_parts())\n"
        "print(m.get_content_type(), m['subject'], m['from'].addresses[0].display_name)\n"
        "print(parts[0].get_content_type(), 'Hallo Wörld' in parts[0].get_content(), 'cid:img1@x' in parts[0].get_content())\n"
        "print([(p.get_content_type(), p.get('Content-ID'), p.get_filename()) for p in parts[1:]])\n"
        "print(parts[2].get_payload(decode=True).hex(), parts[3].get_payload()[0]['subject'])\n");
    const QStringList lines = RunPeer("/usr/bin/python3", {"-c", script, Out("1.mht")}).split('\n');
    ASSERT_GE(lines.size(), 4) << lines.join('\n').toStdString();
    EXPECT_EQ(lines[0], "multipart/related <b>x</b> Grüße € Jörg Müller");
    EXPECT_EQ(lines[1], "text/html True True");
    EXPECT_EQ(lines[2], "[('image/png', '<img1@x>', None), ('application/octet-stream', None, 'daten.bin'), "
                        "('message/rfc822', None, None)]");
    EXPECT_EQ(lines[3], "00010203ff Inner");
}

TEST_F(EngineConversionTest, RtfAndDocAreReadByUnrtf)
{
    for (const auto& [name, code] : {std::pair{"1.rtf", kConvertRtf}, std::pair{"1.doc", kConvertDoc}}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(Convert(name, code));
        // unrtf's text mode drops \u characters; its HTML mode keeps them.
        const QString text = RunPeer("/usr/bin/python3",
                                     {"-c",
                                      "import html, subprocess, sys\n"
                                      "out = subprocess.run(['unrtf', '--html', sys.argv[1]], capture_output=True, check=True)\n"
                                      "print(html.unescape(out.stdout.decode('latin-1')))\n",
                                      Out(name)});
        EXPECT_TRUE(text.contains("Grüße €")) << text.toStdString();
        EXPECT_TRUE(text.contains("Hallo Wörld, 1 < 2 & {braces} \\ back"));
        EXPECT_TRUE(text.contains("Jörg Müller"));
    }
}

TEST_F(EngineConversionTest, RtfBodyOfTheInfoFileIsTakenAsItIs)
{
    const QByteArray rtf = "{\\rtf1\\ansi\\deff0 {\\fonttbl{\\f0 Arial;}}\\f0 Own rtf body\\par}";
    WriteFile(m_source + "body.rtf", rtf);
    WriteInputs(kTestEml, TestInfoText(m_source + "body.rtf"), TestDump());
    ASSERT_TRUE(Convert("2.rtf", kConvertRtf));
    EXPECT_EQ(ReadFile(Out("2.rtf")), rtf);
}

// A name taken by the time the engine names its file (by another program
// meanwhile, or by a link planted there) is left alone: the output takes
// the next free number, as the program's own files do, and the link learns
// which name it took; the window hears nothing of it. A number the name
// holds is the name's own: the next name numbers the whole name, never
// counts that number on into what looks like another item's name. Whole
// files and the message file, which is named only once written.
TEST_F(EngineConversionTest, ATakenNameIsLeftAloneForTheNextNumber)
{
    const struct
    {
        const char* extension;
        int code;
        QByteArray starts;
    } formats[] = {{".txt", kConvertText, "From: "}, {".msg", kConvertMsg, QByteArray::fromHex("d0cf11e0a1b11ae1")}};
    const struct
    {
        const char* name;
        const char* next;
    } names[] = {{"3", "3(2)"}, {"Report (2019)", "Report (2019)(1)"}, {"Minutes (1)", "Minutes (1)(1)"},
                 {"Minutes", "Minutes(1)"}};
    int files = 0;
    for (const auto& f : formats) {
        for (const auto& n : names) {
            SCOPED_TRACE(std::string(n.name) + f.extension);
            const QString extension = QLatin1String(f.extension);
            const QString name = QLatin1String(n.name) + extension;
            WriteFile(Out(name), "mine");
            // A link planted at the first next name is passed over too.
            if (std::string(n.name) == "3") {
                ASSERT_TRUE(QFile::link(Out("elsewhere"), Out("3(1)" + extension)));
            }
            ASSERT_TRUE(Convert(name, f.code)) << m_link.GetLastError().toStdString();
            EXPECT_EQ(m_link.OutputWrittenAs(Out(name)), Out(QLatin1String(n.next) + extension));
            EXPECT_TRUE(ReadFile(Out(QLatin1String(n.next) + extension)).startsWith(f.starts));
            EXPECT_EQ(ReadFile(Out(name)), "mine");
            files += 2 + (std::string(n.name) == "3" ? 1 : 0);
        }
        EXPECT_FALSE(QFile::exists(Out("elsewhere")));
        // A name free is the name written.
        ASSERT_TRUE(Convert("2" + QLatin1String(f.extension), f.code));
        EXPECT_EQ(m_link.OutputWrittenAs(Out("2" + QLatin1String(f.extension))), Out("2" + QLatin1String(f.extension)));
        EXPECT_TRUE(ReadFile(Out("2" + QLatin1String(f.extension))).startsWith(f.starts));
        ++files;
    }
    EXPECT_TRUE(m_window.m_reports.isEmpty());
    // No temp file is left beside the outputs.
    EXPECT_EQ(QDir(m_out.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), files);
}

TEST_F(EngineConversionTest, DamagedInputIsAnsweredZeroWithAReportAndTheEngineGoesOn)
{
    struct Case
    {
        const char* what;
        QByteArray eml;
        QByteArray info;
        QByteArray dump;
        bool removeEml;
    };
    const QByteArray dump = TestDump();
    const Case cases[] = {
        {"missing EML", kTestEml, TestInfoText(), dump, true},
        {"empty EML", QByteArray(), TestInfoText(), dump, false},
        {"binary EML", QByteArray(4096, '\0'), TestInfoText(), dump, false},
        {"info cut after three lines", kTestEml, Utf16Le("EMAIL\r\nNO\r\n0\r\n"), dump, false},
        {"info with odd byte count", kTestEml, TestInfoText() + 'x', dump, false},
        {"info with a word for a number", kTestEml, Utf16Le("EMAIL\r\nNO\r\nabc\r\nIPM.Note<SUBJECT>s\r\n0\r\n0\r\n0\r\n"), dump, false},
        {"dump cut mid-record", kTestEml, TestInfoText(), dump.left(dump.size() - 3), false},
        {"dump sized past its end", kTestEml, TestInfoText(), DumpRecord(0x0037, 0x001F, "FAKE", "ab").left(10) + QByteArray::fromHex("ffffff7f"), false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteInputs(c.eml, c.info, c.dump);
        if (c.removeEml)
            QFile::remove(m_source + "EmlFile.Eml");
        m_window.m_reports.clear();
        const QString name = QString::number(++n) + ".txt";
        EXPECT_FALSE(Convert(name, kConvertText));
        EXPECT_FALSE(QFile::exists(Out(name)));
        ASSERT_EQ(m_window.m_reports.size(), 1);
        EXPECT_EQ(m_window.m_reports[0].kind, 4u);
        WriteInputs(kTestEml, TestInfoText(), dump);
        EXPECT_TRUE(Convert(name, kConvertText));
    }
}

// Code 3 needs a PST, and this engine was started without one.
TEST_F(EngineConversionTest, OtherCodesAnswerZero)
{
    for (int code : {2, 3, 2001}) {
        SCOPED_TRACE(code);
        m_window.m_reports.clear();
        EXPECT_FALSE(m_link.ConvertFile(m_source, code == 3 ? QString() : Out("x"), code));
        EXPECT_EQ(m_window.m_reports.size(), 1);
    }
}

// Whether process pid still runs (a zombie has ended).
bool IsRunning(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && close + 2 < line.size() && line[close + 2] != 'Z' && line[close + 2] != 'X';
}

// The engine ends with the program that started it, though its input stays
// open (held here by a third process) and it would wait on it for ever.
TEST(EngineProgram, EndsWhenTheProgramThatStartedItIsKilled)
{
    ExportTestApp();
    QTemporaryDir dir;
    const QByteArray link = QFile::encodeName(dir.filePath(QStringLiteral("link")));
    ASSERT_EQ(::mkfifo(link.constData(), 0600), 0);
    const int input = ::open(link.constData(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(input, 0);
    const QString ready = dir.filePath(QStringLiteral("ready"));
    // A shell stands for the program: it starts the engine and is killed.
    QProcess program;
    program.start(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"), QStringLiteral("\"$0\" \"$1\" <\"$2\" >\"$3\" 2>/dev/null & echo $!; exec sleep 60"),
                   GetProgramFolder() + kEngineFileName, kEngineTitleMarker + QUuid::createUuid().toString(),
                   QFile::decodeName(link), ready});
    ASSERT_TRUE(program.waitForReadyRead(10000));
    const pid_t engine = static_cast<pid_t>(program.readLine().trimmed().toInt());
    ASSERT_GT(engine, 0);
    // Its ready record is written once it is under way.
    QElapsedTimer clock;
    clock.start();
    while (QFileInfo(ready).size() == 0 && clock.elapsed() < 10000)
        QThread::msleep(10);
    EXPECT_GT(QFileInfo(ready).size(), 0);
    program.kill();
    program.waitForFinished(5000);
    clock.restart();
    while (IsRunning(engine) && clock.elapsed() < 5000)
        QThread::msleep(10);
    const bool running = IsRunning(engine);
    if (running)
        ::kill(engine, SIGKILL);
    ::close(input);
    EXPECT_FALSE(running);
}

} // namespace
