#include "ReferenceExport.h"

#include "platform/OleDateTime.h"

#include <QDirIterator>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>

namespace {

const QRegularExpression kInsideItem(QStringLiteral("/[A-Za-z]+[0-9]{5}/Attachments/"));
// "Label:<TABs>value"
const QRegularExpression kFieldLine(QStringLiteral("^([A-Za-z][A-Za-z0-9 ]*):\\t+(.*)$"));

// "Aug 19, 2004 18:30:00.000000000 UTC": the fraction below a second is cut.
QDateTime ParseReaderTime(const QString& text)
{
    QString value = text.trimmed();
    value = value.left(value.indexOf(QLatin1Char('.')));
    QDateTime time = QLocale::c().toDateTime(value, QStringLiteral("MMM d, yyyy HH:mm:ss"));
    time.setTimeZone(QTimeZone::utc());
    return time;
}

} // namespace

bool ExportItems(const QString& storePath, const QString& itemFile, std::vector<ReaderItem>& items)
{
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return false;
    const QString target = scratch.filePath(QStringLiteral("store"));
    QProcess reader;
    reader.setProcessChannelMode(QProcess::MergedChannels);
    reader.start(QStringLiteral("pffexport"), {QStringLiteral("-q"), QStringLiteral("-t"), target, storePath});
    if (!reader.waitForFinished(120000) || reader.exitStatus() != QProcess::NormalExit || reader.exitCode() != 0)
        return false;
    const QString root = target + QStringLiteral(".export");
    QDirIterator it(root, {itemFile}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        // Items inside an item (exceptions of a recurring appointment kept
        // as its attachments) are no items of a folder.
        if (file.mid(root.size()).contains(kInsideItem))
            continue;
        QFile text(file);
        if (!text.open(QIODevice::ReadOnly | QIODevice::Text))
            return false;
        ReaderItem item;
        // The item's own folder ("Contact00001") sits in the store folder.
        item.folderPath = file.section(QLatin1Char('/'), 0, -3).mid(root.size());
        for (const QString& line : QString::fromUtf8(text.readAll()).split(QLatin1Char('\n'))) {
            const QRegularExpressionMatch field = kFieldLine.match(line);
            if (field.hasMatch() && !item.fields.contains(field.captured(1)))
                item.fields.insert(field.captured(1), field.captured(2));
        }
        items.push_back(item);
    }
    return true;
}

bool ExportAppointments(const QString& storePath, std::vector<ReaderAppointment>& appointments)
{
    std::vector<ReaderItem> items;
    if (!ExportItems(storePath, QStringLiteral("Appointment.txt"), items))
        return false;
    for (const ReaderItem& item : items)
        appointments.push_back({item.folderPath, ParseReaderTime(item.fields.value(QStringLiteral("Start time"))),
                                ParseReaderTime(item.fields.value(QStringLiteral("End time")))});
    return true;
}

QString LocalText(const QDateTime& utc)
{
    return utc.isValid() ? utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

QString LocalText(const COleDateTime& shown)
{
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", shown.GetYear(), shown.GetMonth(), shown.GetDay(),
                             shown.GetHour(), shown.GetMinute(), shown.GetSecond());
}
