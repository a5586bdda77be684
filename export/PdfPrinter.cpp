#include "export/PdfPrinter.h"

#include "export/IniFile.h"
#include "export/PdfOutput.h"
#include "platform/MessageBoxService.h"

#include <QFile>
#include <QFileInfo>

namespace {

QString g_printProgramPath;

bool IsExecutableFile(const QString& path)
{
    const QFileInfo info(path);
    return !path.isEmpty() && info.isFile() && info.isExecutable();
}

} // namespace

QString GetPrintProgramPath()
{
    return g_printProgramPath.isEmpty() ? GetModuleFolder() + QLatin1Char('/') + kPrintProgramName
                                        : g_printProgramPath;
}

void SetPrintProgramPath(const QString& path)
{
    g_printProgramPath = path;
}

bool CheckPdfPrinter()
{
    return IsExecutableFile(GetPrintProgramPath());
}

bool CheckPdfConfiguration()
{
    CIniFile config;
    if (!config.OpenReadOnly(GetPdfConfigPath()))
        return false;
    const CIniSection* section = config.FindSection(kPdfSectionName);
    const QString gsPath = section ? section->GetValue(kGsPathKey) : QString();
    config.Close();
    return IsExecutableFile(gsPath);
}

bool InstallPdfPrinter()
{
    // The printing program comes with the program and nothing installs it:
    // without it no item can be printed, however Ghostscript is found.
    return CheckPdfPrinter() && FindGhostscript() == 1;
}

bool UninstallPdfPrinter()
{
    return true;
}

bool EnsurePdfPrinter()
{
    if (!CheckPdfPrinter())
        return InstallPdfPrinter();
    // No configuration yet is a first use, not a damaged installation: the
    // lookup makes it without a warning.
    const QString configPath = GetPdfConfigPath();
    if (!configPath.isEmpty() && !QFileInfo::exists(configPath))
        return InstallPdfPrinter();
    if (CheckPdfConfiguration())
        return true;
    AfxMessageBox(kPrinterNotInstalledText);
    QFile::remove(configPath);
    CIniFile config;
    if (!config.Create(configPath)) {
        AfxMessageBox(kCannotCreateConfigurationText);
        return false;
    }
    config.Close();
    if (!UninstallPdfPrinter())
        return false;
    return InstallPdfPrinter();
}
