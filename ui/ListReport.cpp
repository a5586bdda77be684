/*
 * Turns the item grid into an HTML table and writes it to a new file. BuildListReport walks the
 * rows, and for each it asks AppendReportCell for the six report columns, which escapes the texts
 * and numbers the rows. It then encodes the whole report as UTF-8 with CR LF line ends.
 * WriteListReport makes the file exclusively under the first free name and writes all bytes, or
 * removes the file. IsOnOpticalDisc reports whether a folder is on a CD or DVD file system.
 */
#include "ui/ListReport.h"

#include "platform/ItemGrid.h"

#include <QFile>
#include <QStorageInfo>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr char kHeader[] =
    "<TABLE BORDER=1>\n<TR>\n<TH>S.No</TH>\n<TH>Item Type</TH>\n<TH>Attachment</TH>\n<TH>From</TH>\n"
    "<TH>Subject</TH>\n<TH>Date/Time</TH>\n<TH>Stat</TH>\n</TR>\n";
constexpr char kClosing[] = "</TABLE BORDER=1>\n";
// Image 5 in a grid cell is the attachment image of the item image list.
constexpr int kAttachmentImage = 5;
constexpr int kMaxReportNames = 100000;

struct ReportColumn
{
    const char* name;
    size_t gridColumn;
};

// Each report heading maps to the grid column it reads; grid columns 0, 5 and 6 are not reported.
const ReportColumn kReportColumns[] = {
    {"Item Type", 1}, {"Attachment", 2}, {"From", 3}, {"Subject", 4}, {"Date/Time", 7}, {"Stat", 8},
};

// Images 11 and 13 both read as Contact. Every image not named here, including all mail images,
// reads as Email.
QString ItemTypeText(int kind)
{
    switch (kind) {
    case 8: return QStringLiteral("Journal");
    case 9: return QStringLiteral("Task");
    case 10: return QStringLiteral("Calendar");
    case 11:
    case 13: return QStringLiteral("Contact");
    default: return QStringLiteral("Email");
    }
}

// Store texts are data: markup in a subject must show as text.
QString EscapeCell(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        case '&': escaped += QLatin1String("&amp;"); break;
        case '<': escaped += QLatin1String("&lt;"); break;
        case '>': escaped += QLatin1String("&gt;"); break;
        case '"': escaped += QLatin1String("&quot;"); break;
        default: escaped += c; break;
        }
    }
    return escaped;
}

// UTF-8 behind a byte order mark, the only thing before the table: the file
// names no charset, and the mark keeps a browser from reading it as Latin-1,
// so every character of every sender and subject stays. Line feeds are
// written as CR LF.
QByteArray ToReportBytes(const QString& text)
{
    QString lines = text;
    lines.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    // The three bytes are the UTF-8 byte order mark that the comment above describes.
    return QByteArrayLiteral("\xEF\xBB\xBF") + lines.toUtf8();
}

bool WriteAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        // A write broken by a signal is retried. A zero result or any other error counts as
        // failure.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

void AppendReportCell(QString& rowText, const CItemGridCell* cell, const QString& columnName)
{
    QString text;
    if (cell) {
        if (columnName == QLatin1String("Item Type"))
            text = ItemTypeText(cell->image);
        else if (columnName == QLatin1String("Attachment") && cell->image == kAttachmentImage)
            text = QStringLiteral("Yes");
        else
            text = cell->text;
    }
    // An empty or missing cell still gets a cell, so the table columns stay aligned.
    if (text.isEmpty())
        rowText += QLatin1String("<TD>&nbsp;</TD>\n");
    else
        rowText += QLatin1String("<TD>") + EscapeCell(text) + QLatin1String("</TD>\n");
}

QByteArray BuildListReport(const CItemGrid& grid)
{
    QString report = QString::fromLatin1(kHeader);
    const size_t rows = grid.GetRowCount();
    int serial = 0;
    for (size_t r = 0; r < rows; ++r) {
        const CItemGridRow* row = grid.GetRow(r);
        QString rowText;
        for (const ReportColumn& column : kReportColumns)
            AppendReportCell(rowText, row ? row->GetCell(column.gridColumn) : nullptr, column.name);
        if (rowText.isEmpty())
            continue;
        // Serial numbers count only the rows that were written, starting at 1.
        ++serial;
        report += QLatin1String("<TR><TD>") + QString::number(serial) + QLatin1String("</TD>\n") + rowText
                + QLatin1String("</TR>\n");
    }
    report += QLatin1String(kClosing);
    return ToReportBytes(report);
}

QString WriteListReport(const QString& folder, const QByteArray& bytes, QString& failedPath)
{
    failedPath.clear();
    // n = -1 tries the plain base name first, then "(0)", "(1)" and so on up to "(99999)".
    for (int n = -1; n < kMaxReportNames; ++n) {
        const QString name = n < 0 ? QStringLiteral("%1.html").arg(kReportBaseName)
                                   : QStringLiteral("%1(%2).html").arg(kReportBaseName).arg(n);
        const QString path = folder + name;
        const QByteArray native = QFile::encodeName(path);
        // O_EXCL: an existing name, a link among them, is never opened. The
        // report lists the user's mail: private to the user, as every output.
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            // A taken name moves on to the next one. Any other error stops the search and reports
            // that path.
            if (errno == EEXIST)
                continue;
            failedPath = path;
            return {};
        }
        const bool written = WriteAll(fd, bytes);
        const bool closed = ::close(fd) == 0;
        if (written && closed)
            return path;
        ::unlink(native.constData());
        failedPath = path;
        return {};
    }
    // When every name is taken, the plain base name is reported as the failed path.
    failedPath = folder + kReportBaseName + QStringLiteral(".html");
    return {};
}

bool IsOnOpticalDisc(const QString& folder)
{
    const QStorageInfo storage(folder);
    const QByteArray type = storage.fileSystemType().toLower();
    // The type name is lowered first, so "ISO9660" and "UDF" also match.
    return type == "iso9660" || type == "udf";
}
