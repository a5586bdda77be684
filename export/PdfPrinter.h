#pragma once
// The checks and repairs of the PDF printing chain before each PDF item. On
// this system the "printer" is our printing stand-in beside the program and
// Ghostscript recorded in the configuration; there is no spooler, port or
// driver to install, and nothing that needs root.
#include <QString>

inline const QString kPrintProgramName = QStringLiteral("printhtml");
inline const QString kPrinterNotInstalledText =
    QStringLiteral("Brenwy PS Printer is not installed properly. It will be reinstalled and configured.");

// The printing stand-in: the program folder's "printhtml" unless pointed
// elsewhere (an empty path restores that).
QString GetPrintProgramPath();
void SetPrintProgramPath(const QString& path);

bool CheckPdfPrinter();
bool CheckPdfConfiguration();
bool InstallPdfPrinter();
bool UninstallPdfPrinter();
bool EnsurePdfPrinter();
