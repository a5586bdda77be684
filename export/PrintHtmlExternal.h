#pragma once
// Printing an HTML or MHT document to PDF through the printing stand-in.
#include <QString>

#include <functional>

// The stand-in's one argument is this marker followed by the document path.
inline const QString kPrintFileMarker = QStringLiteral("<BRENWY_FILE>");
// A stand-in that has not finished by then is killed.
constexpr int kPrintTimeLimitMs = 120000;
// Why an item is not printed when the user cancelled while it was.
inline const QString kPrintCancelledText = QStringLiteral("Saving was cancelled while the item was being printed");

// Prints document through the stand-in into the result file PreparePdfOutput
// named, keeping the window's events flowing meanwhile, and copies the result
// to output. FALSE, with no output file and the reason in *reason, when the
// stand-in is missing, fails, runs out of time or leaves no result, when
// stopping (polled while it waits) says stop, or when the copy fails.
bool PrintHtmlExternal(const QString& document, const QString& output, QString* reason = nullptr,
                       const std::function<bool()>& stopping = {});

// The text left of the last '/': the path without its name and without a
// trailing '/'. A path without '/' gives "".
QString GetFolderOfPath(const QString& path);
