#pragma once
// PDF output: the configuration that records Ghostscript, the argument file
// the printing stand-in hands to Ghostscript, and the result file of the item
// being printed. Everything lives in the PDF work folder "vtemp/" of the
// private per-user root.
#include <QString>

inline const QString kPdfSectionName = QStringLiteral("Brenwy_PS_Printer");
inline const QString kGsPathKey = QStringLiteral("GsPath");
inline const QString kGsLibKey = QStringLiteral("GsLib");
inline const QString kCannotReadConfigurationText = QStringLiteral("Cannot read configuration file.");
inline const QString kCannotCreateConfigurationText = QStringLiteral("Cannot create configuration file.");
inline const QString kCannotWriteArgumentsText = QStringLiteral("Cannot write arguments.");
// The number of lines of the argument file, and where the result's name is.
constexpr int kPdfArgumentLines = 13;
constexpr int kPdfOutputFileLine = 7;
inline const QString kOutputFileOption = QStringLiteral("-sOutputFile=");

// The Ghostscript result of the item being printed; empty until
// PreparePdfOutput succeeds, and emptied again when it fails.
extern QString g_strPdfOutputFile;

// The program's folder, without a trailing '/'.
QString GetModuleFolder();
// The PDF work folder (created, mode 0700), ending with '/'; empty when the
// private root cannot be made.
QString GetPdfWorkFolder();
QString GetPdfConfigPath();
QString GetPdfArgsPath();

// 1: a usable Ghostscript is on PATH and recorded in the configuration
// (rewritten only when it named another); 0: none; -1: the configuration
// cannot be read or created (after a box saying so).
int FindGhostscript();

// Checks and repairs the chain, then names a fresh result file for this item,
// so an earlier item's result can never be taken for this one's. FALSE also
// removes the argument file, so nothing is printed with stale arguments.
bool PreparePdfOutput();
// Writes the argument file anew; FALSE (no file) when it cannot be written.
bool WritePdfArguments();
bool WriteGhostscriptArgs();

// The text of the output option for path: Ghostscript reads '%' there as the
// start of a page-number format, so each one is doubled.
QString OutputFileArgument(const QString& path);
// The path in an output option written by OutputFileArgument.
QString OutputFileFromArgument(const QString& argument);
