#pragma once
// The item list's HTML report: every grid row as one table row in a file of
// the user's folder. The file is made once, complete, under the first free
// name, and never written through a link or over another file.
#include <QByteArray>
#include <QString>

class CItemGrid;
struct CItemGridCell;

inline constexpr char kReportFolderTitle[] = "Select location to save HTML file";
inline constexpr char kReportOnCdText[] = "Please appropriate path for saving HTNL file.";
inline constexpr char kReportBaseName[] = "PellurnTarvikReport";

// Appends "<TD>text</TD>\n" for one cell of the report (or "&nbsp;" for an
// empty or missing cell); "Item Type" and "Attachment" turn the cell's image
// into their words.
void AppendReportCell(QString& rowText, const CItemGridCell* cell, const QString& columnName);

// The whole report of the grid, as the file's bytes: CR LF line ends, one
// byte per character up to 255, characters above it as decimal references.
QByteArray BuildListReport(const CItemGrid& grid);

// The bytes as "PellurnTarvikReport.html" in folder (ending with '/'), or as
// "PellurnTarvikReport(0).html", "(1)" and so on when the name is taken.
// Returns the path written, or an empty text with the failed path in
// failedPath (nothing of the file stays behind).
QString WriteListReport(const QString& folder, const QByteArray& bytes, QString& failedPath);

// True when the folder lies on a CD or DVD file system.
bool IsOnOpticalDisc(const QString& folder);
