#pragma once
// Printing an HTML or MHT document to PDF through the printing stand-in.
#include <QString>

// The stand-in's one argument is this marker followed by the document path.
inline const QString kPrintFileMarker = QStringLiteral("<BRENWY_FILE>");
// A stand-in that has not finished by then is killed.
constexpr int kPrintTimeLimitMs = 120000;

// Prints document through the stand-in into the result file PreparePdfOutput
// named, keeping the window's events flowing meanwhile, and copies the result
// to output. FALSE, with no output file and the reason in *reason, when the
// stand-in is missing, fails, runs out of time or leaves no result, or when
// the copy fails.
bool PrintHtmlExternal(const QString& document, const QString& output, QString* reason = nullptr);

// The text left of the last '/': the path without its name and without a
// trailing '/'. A path without '/' gives "".
QString GetFolderOfPath(const QString& path);
