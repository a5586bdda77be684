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

// "Aug 19, 2004 18:30:00.000000000 UTC": the fraction below a second is cut.
QDateTime ParseReaderTime(const QString& text)
{
    QString value = text.trimmed();
    value = value.left(value.indexOf(QLatin1Char('.')));
    QDateTime time = QLocale::c().toDateTime(value, QStringLiteral("MMM d, yyyy HH:mm:ss"));
    time.setTimeZone(QTimeZone::utc());
    return time;
}

QString FieldValue(const QString& line, const QString& field)
{
    return line.startsWith(field) ? line.mid(field.size()) : QString();
}

} // namespace

bool ExportAppointments(const QString& storePath, std::vector<ReaderAppointment>& appointments)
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
    QDirIterator it(root, {QStringLiteral("Appointment.txt")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        // Appointments inside an item (exceptions of a recurring one kept as
        // its attachments) are no items of a folder.
        if (file.mid(root.size()).contains(kInsideItem))
            continue;
        QFile text(file);
        if (!text.open(QIODevice::ReadOnly | QIODevice::Text))
            return false;
        ReaderAppointment appointment;
        // The item's own folder ("Appointment00001") sits in the store folder.
        const QString itemFolder = file.section(QLatin1Char('/'), 0, -2);
        appointment.folderPath = itemFolder.section(QLatin1Char('/'), 0, -2).mid(root.size());
        bool inAppointment = false;
        for (const QString& line : QString::fromUtf8(text.readAll()).split(QLatin1Char('\n'))) {
            if (line == QStringLiteral("Appointment:"))
                inAppointment = true;
            if (!inAppointment)
                continue;
            if (const QString start = FieldValue(line, QStringLiteral("Start time:")); !start.isEmpty())
                appointment.start = ParseReaderTime(start);
            if (const QString end = FieldValue(line, QStringLiteral("End time:")); !end.isEmpty())
                appointment.end = ParseReaderTime(end);
        }
        appointments.push_back(appointment);
    }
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
