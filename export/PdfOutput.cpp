/*
 * Prepares PDF output through Ghostscript in a private work folder. FindGhostscript looks up "gs"
 * on the path, accepts it only if it answers --version, and records it in the configuration file;
 * PreparePdfOutput picks a fresh output file name; WritePdfArguments then writes the argument file
 * from the configuration and that name. FindGhostscript and PreparePdfOutput therefore come before
 * WritePdfArguments, or the Ghostscript line or the output name is empty. Failures with the
 * configuration or argument file show a message box.
 */
#include "export/PdfOutput.h"

#include "export/IniFile.h"
#include "export/PdfPrinter.h"
#include "platform/MessageBoxService.h"
#include "platform/WorkFolders.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

// Empty until PreparePdfOutput succeeds; each call clears it first.
QString g_strPdfOutputFile;

namespace {

const QString kWorkFolderName = QStringLiteral("vtemp/");
const QString kConfigName = QStringLiteral("cfg");
const QString kArgsName = QStringLiteral("pdfwrite.txt");
const QString kGhostscriptName = QStringLiteral("gs");
const QString kResultSuffix = QStringLiteral(".pdf");
// A Ghostscript that does not tell its version in this time is not usable.
constexpr int kVersionWaitMs = 5000;

// The folder ends in "/" from kWorkFolderName, so the name is appended directly; empty when the
// folder cannot be made.
QString WorkFile(const QString& name)
{
    const QString folder = GetPdfWorkFolder();
    return folder.isEmpty() ? QString() : folder + name;
}

bool AnswersVersion(const QString& program)
{
    QProcess gs;
    gs.setProcessChannelMode(QProcess::MergedChannels);
    gs.start(program, {QStringLiteral("--version")});
    // On timeout the process is killed and waited for again so that it ends before the QProcess
    // goes.
    if (!gs.waitForFinished(kVersionWaitMs)) {
        gs.kill();
        gs.waitForFinished();
        return false;
    }
    return gs.exitStatus() == QProcess::NormalExit && gs.exitCode() == 0
        && !gs.readAll().trimmed().isEmpty();
}

// Records program as the configuration's Ghostscript; the file then holds
// only that section.
int RecordGhostscript(const QString& program)
{
    CIniFile config;
    if (!config.Create(GetPdfConfigPath())) {
        AfxMessageBox(kCannotCreateConfigurationText);
        return -1;
    }
    CIniSection* section = config.AddSection(kPdfSectionName);
    section->AddKey(kGsPathKey)->SetValue(program);
    // Ghostscript finds its own library; a GS_LIB of the environment still
    // reaches it through the stand-in.
    section->AddKey(kGsLibKey)->SetValue(QString());
    const bool saved = config.Save();
    config.Close();
    if (!saved) {
        AfxMessageBox(kCannotCreateConfigurationText);
        return -1;
    }
    // 1 is FindGhostscript's "usable and recorded"; 0 there means no usable gs, -1 a configuration
    // failure.
    return 1;
}

} // namespace

QString GetModuleFolder()
{
    return QCoreApplication::applicationDirPath();
}

QString GetPdfWorkFolder()
{
    const QString root = PrivateRootFolder();
    if (root.isEmpty())
        return {};
    const QString folder = root + kWorkFolderName;
    return CreateFolderPath(folder) ? folder : QString();
}

QString GetPdfConfigPath()
{
    return WorkFile(kConfigName);
}

QString GetPdfArgsPath()
{
    return WorkFile(kArgsName);
}

int FindGhostscript()
{
    const QString program = QStandardPaths::findExecutable(kGhostscriptName);
    if (program.isEmpty() || !AnswersVersion(program))
        return 0;
    const QString configPath = GetPdfConfigPath();
    // First use: nothing has made the configuration yet.
    if (configPath.isEmpty() || !QFileInfo::exists(configPath))
        return RecordGhostscript(program);
    CIniFile config;
    if (!config.OpenReadOnly(configPath)) {
        AfxMessageBox(kCannotReadConfigurationText);
        return -1;
    }
    const CIniSection* section = config.FindSection(kPdfSectionName);
    const CIniKey* key = section ? section->FindKey(kGsPathKey) : nullptr;
    // The path must match exactly; another gs found on the path is recorded over the old one.
    const bool recorded = key && key->GetValue() == program;
    config.Close();
    return recorded ? 1 : RecordGhostscript(program);
}

bool PreparePdfOutput()
{
    g_strPdfOutputFile.clear();
    // An argument file left from an earlier run goes too, so none outlives a failed preparation.
    if (!EnsurePdfPrinter()) {
        const QString args = GetPdfArgsPath();
        if (!args.isEmpty())
            QFile::remove(args);
        return false;
    }
    const QString folder = GetPdfWorkFolder();
    if (folder.isEmpty())
        return false;
    // A GUID name per call, such as "<work folder><guid>.pdf", so each run gets its own file.
    g_strPdfOutputFile = folder + MakeGuidTempName() + kResultSuffix;
    return true;
}

bool WritePdfArguments()
{
    const QString args = GetPdfArgsPath();
    // The old file is removed before writing, so a failed write leaves none behind.
    if (!args.isEmpty())
        QFile::remove(args);
    if (!WriteGhostscriptArgs()) {
        if (!args.isEmpty())
            QFile::remove(args);
        return false;
    }
    return true;
}

bool WriteGhostscriptArgs()
{
    QString gsPath;
    QString gsLib;
    {
        CIniFile config;
        if (config.OpenReadOnly(GetPdfConfigPath())) {
            if (const CIniSection* section = config.FindSection(kPdfSectionName)) {
                gsPath = section->GetValue(kGsPathKey);
                gsLib = section->GetValue(kGsLibKey);
            }
            config.Close();
        }
    }
    // The order is fixed, one value per line, 13 lines; an empty gsPath or gsLib still takes its
    // line, so every value keeps its place. The closing "-" has Ghostscript read its input from
    // standard input.
    const QStringList lines = {
        gsPath,
        QStringLiteral("PS2PDF"),
        QStringLiteral("-dNOPAUSE"),
        QStringLiteral("-dBATCH"),
        QStringLiteral("-dSAFER"),
        QStringLiteral("-sDEVICE=pdfwrite"),
        OutputFileArgument(g_strPdfOutputFile),
        gsLib,
        QStringLiteral("-r600"),
        QStringLiteral("-dAutoRotatePages=/PageByPage"),
        QStringLiteral("-dCompatibilityLevel=1.4"),
        QStringLiteral("-dPDFSETTINGS=/prepress"),
        QStringLiteral("-"),
    };
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += line.toUtf8() + "\r\n";
    const QString path = GetPdfArgsPath();
    QSaveFile file(path);
    // QSaveFile writes aside and replaces the path only at commit, so a partial argument file
    // never appears.
    if (path.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        AfxMessageBox(kCannotWriteArgumentsText);
        return false;
    }
    return true;
}

QString OutputFileArgument(const QString& path)
{
    QString doubled = path;
    // Ghostscript reads "%" in an output file name as a page-number format, so a literal one is
    // doubled: "a%b.pdf" becomes "a%%b.pdf".
    doubled.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return kOutputFileOption + doubled;
}

QString OutputFileFromArgument(const QString& argument)
{
    // Undoes OutputFileArgument; text without the option prefix gives empty.
    if (!argument.startsWith(kOutputFileOption))
        return {};
    QString path = argument.mid(kOutputFileOption.size());
    path.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return path;
}
