// The configuration file, the Ghostscript lookup, the printer checks and the
// argument file.
#include "EngineTestSupport.h"

#include "export/IniFile.h"
#include "export/PdfOutput.h"
#include "export/PdfPrinter.h"
#include "platform/MessageBoxService.h"
#include "platform/WorkFolders.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// An unreadable or missing file reads as an empty array, so a comparison against expected bytes
// fails instead of crashing.
QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Truncate makes a shorter text fully replace a longer one. A failed open ends only this helper,
// because a gtest ASSERT returns from the function it is in.
void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    file.write(bytes);
}

// Sections and keys as "[name]" and "key=value" lines, to compare a parse.
QString Dump(const CIniFile& ini)
{
    QStringList lines;
    for (const CIniSection* section : ini.GetSections()) {
        lines << QLatin1Char('[') + section->GetName() + QLatin1Char(']');
        QList<CIniKey*> keys;
        section->GetKeys(keys);
        for (const CIniKey* key : keys)
            lines << key->GetName() + QLatin1Char('=') + key->GetValue();
    }
    // The '|' join puts each parsed file on one comparable line. A section without keys shows as
    // just "[name]".
    return lines.join(QLatin1Char('|'));
}

// The inode shows whether the path still names the same file. The modification time shows whether
// it was written.
struct FileStamp
{
    ino_t inode = 0;
    timespec mtime{};
};

// The result of stat is not checked, so a missing path gives inode 0 and a zero time.
FileStamp Stamp(const QString& path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return {st.st_ino, st.st_mtim};
}

// An old modification time, so a rewrite within the same tick still shows.
void Age(const QString& path)
{
    // Sets both access and modification time to 1000000000 seconds and 0 nanoseconds. A repair
    // test later compares the modification seconds against this same value.
    const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
}

// Each test starts with the PDF work folder removed, no output file name, and gs found on PATH.
// TearDown restores PATH and clears the print program path.
class PdfConfigurationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ExportTestApp();
        // Saved before HideGhostscript can change PATH, so TearDown can put it back.
        m_path = qgetenv("PATH");
        DeleteFolderTree(GetPdfWorkFolder());
        g_strPdfOutputFile.clear();
        m_gs = QStandardPaths::findExecutable(QStringLiteral("gs"));
        // m_gs is the exact path the tests expect FindGhostscript to record in the configuration.
        ASSERT_FALSE(m_gs.isEmpty()) << "Ghostscript (package ghostscript) must be installed";
    }
    void TearDown() override
    {
        qputenv("PATH", m_path);
        SetPrintProgramPath(QString());
    }
    // PATH then names only an empty temporary folder, so looking up gs finds nothing.
    void HideGhostscript() { qputenv("PATH", QFile::encodeName(m_emptyDir.path())); }
    // The exact bytes a written configuration should have: CRLF endings, the section header,
    // GsPath and an empty GsLib. For "/usr/bin/gs" that is three lines.
    QByteArray ConfigFor(const QString& gsPath) const
    {
        return "[Brenwy_PS_Printer]\r\nGsPath=" + gsPath.toUtf8() + "\r\nGsLib=\r\n";
    }

    QByteArray m_path;
    QString m_gs;
    QTemporaryDir m_emptyDir;
};

// Keys and section names are trimmed, but a value keeps its leading blank. Lines starting with '='
// and lines before any section are dropped. ';' is not a comment mark, so "; comment = with
// equals" becomes a key. Repeated names match without regard to case: the first spelling stays and
// the last value wins. Malformed headers open no section, so their keys are lost.
TEST(IniFileTest, ParsesLinesAsSectionsAndKeys)
{
    ExportTestApp();
    struct Case
    {
        const char* text;
        const char* parsed;
    } const cases[] = {
        {"[S]\r\n  a = b  \r\n", "[S]|a= b"},
        {"[  Spaced Name ]\nk=v\n[spaced name]\nk2=v2\n", "[Spaced Name]|k=v|k2=v2"},
        {"[S]\n=starts with equals\n; comment\n; comment = with equals\n", "[S]|; comment= with equals"},
        {"before=section\n[S]\nx=1\n", "[S]|x=1"},
        {"[S]\nKey=1\nkey=2\n", "[S]|Key=2"},
        {"[S]\nurl=a=b\n[T]\n[s]\ny=\n", "[S]|url=a=b|y=|[T]"},
        {"[no end\n[S]x\n[]\nk=v\n", ""},
        {"\r\n\r\n[S]\r\n\r\nGsPath=/opt/gs 10/bin/gs\r\n", "[S]|GsPath=/opt/gs 10/bin/gs"},
    };
    // One file serves every case, and each write truncates it.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cfg"));
    for (const Case& c : cases) {
        WriteBytes(path, c.text);
        // A fresh CIniFile per case keeps sections from one case out of the next.
        CIniFile ini;
        ASSERT_TRUE(ini.OpenReadOnly(path));
        EXPECT_EQ(Dump(ini), QString::fromUtf8(c.parsed)) << c.text;
    }
}

// Lookups trim the name and ignore case. AddSection with an existing name returns that section,
// and a missing key reads as an empty string.
TEST(IniFileTest, LooksUpNamesWithoutRegardToCaseOrBlanks)
{
    QTemporaryDir dir;
    CIniFile ini;
    ASSERT_TRUE(ini.Create(dir.filePath(QStringLiteral("cfg"))));
    CIniSection* section = ini.AddSection(QStringLiteral(" Brenwy_PS_Printer "));
    section->AddKey(QStringLiteral("GsPath"))->SetValue(QStringLiteral(" /usr/bin/gs"));
    EXPECT_EQ(ini.FindSection(QStringLiteral("brenwy_ps_printer")), section);
    EXPECT_EQ(ini.AddSection(QStringLiteral("BRENWY_PS_PRINTER")), section);
    EXPECT_EQ(section->GetValue(QStringLiteral(" gspath ")), QStringLiteral(" /usr/bin/gs"));
    EXPECT_EQ(section->GetValue(QStringLiteral("GsLib")), QString());
    EXPECT_EQ(ini.FindSection(QStringLiteral("Other")), nullptr);
}

// Create over an existing file discards its old content. Save writes UTF-8 with CRLF line ends, as
// the byte-exact comparison of the non-ASCII path shows.
TEST(IniFileTest, SavesThePdfConfigurationInItsExactForm)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cfg"));
    WriteBytes(path, "[Old]\r\nlong=a line that the shorter new content must not leave behind\r\n");
    CIniFile ini;
    ASSERT_TRUE(ini.Create(path));
    CIniSection* section = ini.AddSection(QStringLiteral("Brenwy_PS_Printer"));
    section->AddKey(QStringLiteral("GsPath"))->SetValue(QStringLiteral("/home/jörg/Ελλάδα/gs"));
    section->AddKey(QStringLiteral("GsLib"))->SetValue(QString());
    ASSERT_TRUE(ini.Save());
    ini.Close();
    EXPECT_EQ(ReadBytes(path), QByteArray("[Brenwy_PS_Printer]\r\nGsPath=/home/j\xc3\xb6rg/\xce\x95\xce\xbb\xce\xbb"
                                          "\xce\xac\xce\xb4\xce\xb1/gs\r\nGsLib=\r\n"));

    // Rewritten in place after OpenReadWrite: the shorter form cuts the rest off.
    ASSERT_TRUE(ini.OpenReadWrite(path));
    // AddKey on an existing name returns that key, so only its value changes and GsPath stays
    // before GsLib.
    ini.FindSection(QStringLiteral("Brenwy_PS_Printer"))->AddKey(QStringLiteral("GsPath"))->SetValue(QStringLiteral("/g"));
    ASSERT_TRUE(ini.Save());
    ini.Close();
    EXPECT_EQ(ReadBytes(path), QByteArray("[Brenwy_PS_Printer]\r\nGsPath=/g\r\nGsLib=\r\n"));
}

// After OpenReadOnly, Save writes nothing: neither the added key nor a new timestamp reaches the
// disk.
TEST(IniFileTest, SaveAfterOpenReadOnlyLeavesTheFileUntouched)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cfg"));
    const QByteArray original = "; hand-written\n[S]\nk = v\n";
    WriteBytes(path, original);
    // Aging first means any rewrite, even in the same second, would move the modification time.
    Age(path);
    const FileStamp before = Stamp(path);
    CIniFile ini;
    ASSERT_TRUE(ini.OpenReadOnly(path));
    ini.FindSection(QStringLiteral("S"))->AddKey(QStringLiteral("new"))->SetValue(QStringLiteral("x"));
    ini.Save();
    ini.Close();
    EXPECT_EQ(ReadBytes(path), original);
    EXPECT_EQ(Stamp(path).mtime.tv_sec, before.mtime.tv_sec);
}

// A missing folder for a read-only open and a missing file for a read-write open each show
// kMissingConfigurationText, so exactly two boxes are recorded. OpenReadWrite does not create the
// file.
TEST(IniFileTest, FailedOpenShowsItsBoxAndLeavesNoFileOpen)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing/cfg"));
    // Collects the texts of the boxes shown, in m_texts.
    CRecordingMessageBoxService boxes;
    CIniFile ini;
    EXPECT_FALSE(ini.OpenReadOnly(missing));
    EXPECT_FALSE(ini.IsOpen());
    EXPECT_FALSE(ini.OpenReadWrite(dir.filePath(QStringLiteral("cfg"))));
    EXPECT_FALSE(ini.IsOpen());
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("cfg"))));
    EXPECT_EQ(boxes.m_texts, QStringList(2, kMissingConfigurationText));
    EXPECT_TRUE(ini.GetSections().isEmpty());
}

// FindGhostscript returns 0 when gs is not on PATH. It neither creates a missing configuration nor
// rewrites an existing one.
TEST_F(PdfConfigurationTest, FindGhostscriptWithoutGsOnPathLeavesTheConfigurationAlone)
{
    HideGhostscript();
    EXPECT_EQ(FindGhostscript(), 0);
    EXPECT_FALSE(QFile::exists(GetPdfConfigPath()));

    WriteBytes(GetPdfConfigPath(), ConfigFor(QStringLiteral("/old/gs")));
    Age(GetPdfConfigPath());
    const FileStamp before = Stamp(GetPdfConfigPath());
    EXPECT_EQ(FindGhostscript(), 0);
    EXPECT_EQ(ReadBytes(GetPdfConfigPath()), ConfigFor(QStringLiteral("/old/gs")));
    EXPECT_EQ(Stamp(GetPdfConfigPath()).mtime.tv_sec, before.mtime.tv_sec);
}

// FindGhostscript returns 1 when gs is found. A file that already names it is kept. Any other
// content, including other sections and a differently cased section name, is replaced by
// ConfigFor(m_gs).
TEST_F(PdfConfigurationTest, FindGhostscriptRecordsTheRealGsAndRewritesOnlyWhenItDiffers)
{
    CRecordingMessageBoxService boxes;
    // Missing: created.
    EXPECT_EQ(FindGhostscript(), 1);
    EXPECT_EQ(ReadBytes(GetPdfConfigPath()), ConfigFor(m_gs));

    // Already right: the same file, not written again.
    Age(GetPdfConfigPath());
    const FileStamp before = Stamp(GetPdfConfigPath());
    EXPECT_EQ(FindGhostscript(), 1);
    const FileStamp after = Stamp(GetPdfConfigPath());
    EXPECT_EQ(after.inode, before.inode);
    EXPECT_EQ(after.mtime.tv_sec, before.mtime.tv_sec);
    EXPECT_EQ(after.mtime.tv_nsec, before.mtime.tv_nsec);

    // Naming another program: rewritten with only the section.
    WriteBytes(GetPdfConfigPath(), "[Other]\r\nx=1\r\n[brenwy_ps_printer]\r\nGsPath=/old/gs\r\n");
    EXPECT_EQ(FindGhostscript(), 1);
    EXPECT_EQ(ReadBytes(GetPdfConfigPath()), ConfigFor(m_gs));
    EXPECT_TRUE(boxes.m_texts.isEmpty()) << qPrintable(boxes.m_texts.join('\n'));
}

// A folder at the configuration path makes FindGhostscript return -1. The test accepts either box,
// because the read step or the create step may be the one to fail.
TEST_F(PdfConfigurationTest, FindGhostscriptReportsAConfigurationItCannotCreate)
{
    // A folder where the file should be: it can be neither read nor created.
    ASSERT_TRUE(QDir().mkpath(GetPdfConfigPath()));
    CRecordingMessageBoxService boxes;
    EXPECT_EQ(FindGhostscript(), -1);
    EXPECT_TRUE(boxes.m_texts.contains(kCannotReadConfigurationText) || boxes.m_texts.contains(kCannotCreateConfigurationText))
        << qPrintable(boxes.m_texts.join('\n'));
}

// CheckPdfPrinter needs the print program to exist and be executable. EnsurePdfPrinter fails while
// it is missing, even with gs installed.
TEST_F(PdfConfigurationTest, PrinterChecksFollowTheStandInAndTheConfiguration)
{
    QTemporaryDir dir;
    const QString standIn = dir.filePath(QStringLiteral("printhtml"));
    SetPrintProgramPath(standIn);
    EXPECT_FALSE(CheckPdfPrinter());
    // Ghostscript alone prints nothing: the chain is not ready.
    EXPECT_FALSE(EnsurePdfPrinter());
    WriteBytes(standIn, "#!/bin/sh\n");
    EXPECT_FALSE(CheckPdfPrinter());  // not executable
    // Owner read and execute are enough for CheckPdfPrinter to pass.
    QFile::setPermissions(standIn, QFile::ReadOwner | QFile::ExeOwner);
    EXPECT_TRUE(CheckPdfPrinter());

    CRecordingMessageBoxService boxes;
    // The configuration is valid only when the Brenwy_PS_Printer section's GsPath names an
    // existing file that is not a folder.
    const struct
    {
        QByteArray config;
        bool valid;
    } cases[] = {
        {ConfigFor(m_gs), true},
        {ConfigFor(QStringLiteral("/no/such/gs")), false},
        {ConfigFor(QString()), false},
        {ConfigFor(standIn.left(standIn.lastIndexOf('/'))), false},  // a folder
        {"[Other]\r\nGsPath=" + m_gs.toUtf8() + "\r\n", false},
    };
    for (const auto& c : cases) {
        WriteBytes(GetPdfConfigPath(), c.config);
        EXPECT_EQ(CheckPdfConfiguration(), c.valid) << c.config.constData();
    }
    // CheckPdfConfiguration reports by its result alone and shows no box.
    EXPECT_TRUE(boxes.m_texts.isEmpty());
    EXPECT_TRUE(UninstallPdfPrinter());
}

// A configuration naming a missing gs is repaired with one kPrinterNotInstalledText box. A second
// call finds it right, shows nothing and leaves the aged time in place.
TEST_F(PdfConfigurationTest, EnsurePdfPrinterRepairsAConfigurationNamingAMissingGs)
{
    WriteBytes(GetPdfConfigPath(), ConfigFor(QStringLiteral("/no/such/gs")));
    CRecordingMessageBoxService boxes;
    EXPECT_TRUE(EnsurePdfPrinter());
    EXPECT_EQ(boxes.m_texts, QStringList{kPrinterNotInstalledText});
    EXPECT_EQ(ReadBytes(GetPdfConfigPath()), ConfigFor(m_gs));

    // Right now: no box, nothing rewritten.
    boxes.m_texts.clear();
    Age(GetPdfConfigPath());
    EXPECT_TRUE(EnsurePdfPrinter());
    EXPECT_TRUE(boxes.m_texts.isEmpty());
    EXPECT_EQ(Stamp(GetPdfConfigPath()).mtime.tv_sec, 1000000000);
}

// With no configuration at all, EnsurePdfPrinter creates one silently, unlike the repair case
// above.
TEST_F(PdfConfigurationTest, FirstUseMakesTheConfigurationWithoutABox)
{
    CRecordingMessageBoxService boxes;
    EXPECT_TRUE(EnsurePdfPrinter());
    EXPECT_TRUE(boxes.m_texts.isEmpty()) << qPrintable(boxes.m_texts.join('\n'));
    EXPECT_EQ(ReadBytes(GetPdfConfigPath()), ConfigFor(m_gs));
}

TEST_F(PdfConfigurationTest, ArgumentFileHoldsTheThirteenLinesWithThisItemsResult)
{
    ASSERT_TRUE(PreparePdfOutput());
    const QString first = g_strPdfOutputFile;
    ASSERT_TRUE(WritePdfArguments());
    // Thirteen CRLF lines: the gs path, PS2PDF, the options, the output file, an empty eighth
    // line, and "-" as the last line.
    const QByteArray expected = m_gs.toUtf8() + "\r\nPS2PDF\r\n-dNOPAUSE\r\n-dBATCH\r\n-dSAFER\r\n-sDEVICE=pdfwrite\r\n"
        "-sOutputFile=" + first.toUtf8() + "\r\n\r\n-r600\r\n-dAutoRotatePages=/PageByPage\r\n"
        "-dCompatibilityLevel=1.4\r\n-dPDFSETTINGS=/prepress\r\n-\r\n";
    EXPECT_EQ(ReadBytes(GetPdfArgsPath()), expected);
    EXPECT_TRUE(first.startsWith(GetPdfWorkFolder()));

    // The next item gets a result of its own.
    ASSERT_TRUE(PreparePdfOutput());
    EXPECT_NE(g_strPdfOutputFile, first);

    // Ghostscript would read "%d" in the output name as a page number.
    g_strPdfOutputFile = QStringLiteral("/w/100%d Ελλάδα%.pdf");
    ASSERT_TRUE(WritePdfArguments());
    // Splitting on '\n' gives 14 parts, the thirteen lines plus an empty tail. Each part keeps its
    // '\r', which trimmed() removes.
    const QList<QByteArray> lines = ReadBytes(GetPdfArgsPath()).split('\n');
    ASSERT_EQ(lines.size(), 14);
    EXPECT_EQ(lines[6], QString("-sOutputFile=/w/100%%d Ελλάδα%%.pdf\r").toUtf8());
    EXPECT_EQ(OutputFileFromArgument(QString::fromUtf8(lines[6]).trimmed()), g_strPdfOutputFile);
}

TEST_F(PdfConfigurationTest, UnwritableArgumentsAndAMissingGsLeaveNothingToPrint)
{
    ASSERT_TRUE(PreparePdfOutput());
    ASSERT_TRUE(QDir().mkpath(GetPdfArgsPath()));
    {
        CRecordingMessageBoxService boxes;
        EXPECT_FALSE(WritePdfArguments());
        EXPECT_EQ(boxes.m_texts, QStringList{kCannotWriteArgumentsText});
    }
    // rmdir succeeds because the folder made at the argument path is empty.
    ASSERT_TRUE(QDir().rmdir(GetPdfArgsPath()));

    ASSERT_TRUE(WritePdfArguments());
    WriteBytes(GetPdfConfigPath(), ConfigFor(QStringLiteral("/no/such/gs")));
    HideGhostscript();
    CRecordingMessageBoxService boxes;
    // With no usable gs, PreparePdfOutput fails and clears the output name. It also removes the
    // argument file written just before and shows one kPrinterNotInstalledText box.
    EXPECT_FALSE(PreparePdfOutput());
    EXPECT_TRUE(g_strPdfOutputFile.isEmpty());
    EXPECT_FALSE(QFile::exists(GetPdfArgsPath()));
    EXPECT_EQ(boxes.m_texts, QStringList{kPrinterNotInstalledText});
}

} // namespace
