/*
 * Runs the external pffexport tool on a store in a scratch folder and reads its output back into
 * plain structures for tests to compare against. ExportItems walks the exported tree for one
 * kind's text file and collects its labelled fields, and ExportAppointments builds on it by
 * parsing start and end times. ExportRecoveredItems and ExportItemValues instead parse the tool's
 * log for lines naming each item's kind, index and identifier. They then find the item's folder by
 * its one-based five-digit number. Each scratch folder is removed when its function returns, so
 * all reading happens inside the call.
 */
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

// Matches a path that runs through an item's attachments, such as
// "/Appointment00003/Attachments/"; anything exported there sits inside another item.
const QRegularExpression kInsideItem(QStringLiteral("/[A-Za-z]+[0-9]{5}/Attachments/"));
// "Label:<TABs>value"
const QRegularExpression kFieldLine(QStringLiteral("^([A-Za-z][A-Za-z0-9 ]*):\\t+(.*)$"));

// "Aug 19, 2004 18:30:00.000000000 UTC": the fraction below a second is cut.
QDateTime ParseReaderTime(const QString& text)
{
    QString value = text.trimmed();
    // With no '.', indexOf gives -1 and left(-1) returns the whole string, so a time without a
    // fraction passes unchanged.
    value = value.left(value.indexOf(QLatin1Char('.')));
    // The C locale keeps month names English on any machine; a text that does not parse, an empty
    // one included, gives an invalid time.
    QDateTime time = QLocale::c().toDateTime(value, QStringLiteral("MMM d, yyyy HH:mm:ss"));
    // The reader writes UTC, so the zone is set on the parsed fields rather than converted.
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
    // The tool writes into target plus ".export", which is the root read below.
    reader.start(QStringLiteral("pffexport"), {QStringLiteral("-q"), QStringLiteral("-t"), target, storePath});
    // A timeout, a crash or a nonzero exit each count as failure.
    if (!reader.waitForFinished(120000) || reader.exitStatus() != QProcess::NormalExit || reader.exitCode() != 0)
        return false;
    const QString root = target + QStringLiteral(".export");
    // Searches every subfolder for files whose name matches itemFile.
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
            // Only the first value of a repeated label is kept, and lines not in the label-and-tab
            // form are ignored.
            if (field.hasMatch() && !item.fields.contains(field.captured(1)))
                item.fields.insert(field.captured(1), field.captured(2));
        }
        items.push_back(item);
    }
    return true;
}

namespace {

// "Processing task: 00011 (identifier: 2106436) in path: <target>.recovered/"
const QRegularExpression kRecoveredLogLine(
    QStringLiteral("^Processing ([a-z ]+): ([0-9]+) \\(identifier: ([0-9]+)\\) in path: (.*)$"));

// The first "Subject:" field of the item's text files; the reader writes it
// into the kind's own file or, for mail, into its header file.
QString RecoveredSubject(const QString& itemFolder)
{
    QDirIterator it(itemFolder, {QStringLiteral("*.txt")}, QDir::Files);
    QStringList files;
    while (it.hasNext())
        files.append(it.next());
    // Sorted so the file that supplies the subject does not depend on directory listing order.
    files.sort();
    for (const QString& file : files) {
        QFile text(file);
        if (!text.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        for (const QString& line : QString::fromUtf8(text.readAll()).split(QLatin1Char('\n'))) {
            const QRegularExpressionMatch field = kFieldLine.match(line);
            if (field.hasMatch() && field.captured(1) == QStringLiteral("Subject"))
                return field.captured(2);
        }
    }
    // Empty when no text file has a Subject line.
    return {};
}

} // namespace

bool ExportRecoveredItems(const QString& storePath, std::vector<ReaderRecoveredItem>& items)
{
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return false;
    const QString target = scratch.filePath(QStringLiteral("store"));
    const QString log = scratch.filePath(QStringLiteral("export.log"));
    QProcess reader;
    reader.setProcessChannelMode(QProcess::MergedChannels);
    reader.start(QStringLiteral("pffexport"), {QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("recovered"),
                                               QStringLiteral("-l"), log, QStringLiteral("-t"), target, storePath});
    // Unlike ExportItems, a nonzero exit alone is not a failure here; whether the log exists
    // decides.
    if (!reader.waitForFinished(120000) || reader.exitStatus() != QProcess::NormalExit)
        return false;
    QFile logFile(log);
    if (!logFile.open(QIODevice::ReadOnly | QIODevice::Text))
        return reader.exitCode() != 0;  // a store the reader refuses has nothing recovered
    const QString root = target + QStringLiteral(".recovered/");
    for (const QString& line : QString::fromUtf8(logFile.readAll()).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = kRecoveredLogLine.match(line);
        // Only items directly in the recovered root; items kept inside other recovered items log a
        // deeper path.
        if (!match.hasMatch() || match.captured(4) != root)
            continue;
        ReaderRecoveredItem item;
        item.kind = match.captured(1);
        item.nid = match.captured(3).toUInt();
        // Its folder is named after its kind ("Message00012" for an email)
        // and its index counted from 1.
        const QString number = QStringLiteral("%1").arg(match.captured(2).toInt() + 1, 5, 10, QLatin1Char('0'));
        const QRegularExpression folderName(QStringLiteral("^[A-Za-z]+") + number + QLatin1Char('$'));
        for (const QString& name : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (folderName.match(name).hasMatch())
                item.subject = RecoveredSubject(root + name);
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

namespace {

// "0x00000010: 6e 00 6a 00 6f 00 79 00  20 00 66 00 61 00 6c 00   n.j.o.y.  .f.a.l.":
// the hex columns sit at fixed places, before the text column.
constexpr qsizetype kDumpHexStart = 12;
// Forty-nine characters cover sixteen hex pairs with their spaces, including the extra gap between
// the two groups of eight, and stop before the text column.
constexpr qsizetype kDumpHexWidth = 49;

bool ReadItemValues(const QString& path, std::vector<ReaderValue>& values)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    ReaderValue* current = nullptr;
    bool inValue = false;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("Set:")) {
            // Only the item's own values; further sets are its table rows.
            if (line.mid(4).trimmed() != "0")
                break;
            continue;
        }
        if (line.startsWith("Entry type:")) {
            values.push_back({});
            current = &values.back();
            // The entry type becomes the tag's high 16 bits and the value type its low 16, e.g.
            // 0x0037 and 0x001f give 0x0037001f.
            current->tag = line.mid(11).trimmed().toUInt(nullptr, 16) << 16;
            inValue = false;
        } else if (current && line.startsWith("Value type:")) {
            current->tag |= line.mid(11).trimmed().toUInt(nullptr, 16) & 0xFFFF;
        } else if (current && line.startsWith("Maps to entry type:")) {
            current->lid = line.mid(19).trimmed().toUInt(nullptr, 16);
        } else if (current && line.startsWith("Maps to entry:")) {
            current->name = QString::fromUtf8(line.mid(14).trimmed());
        } else if (current && line.startsWith("Value:")) {
            // The hex lines that follow belong to this value until any other line ends it.
            inValue = true;
        } else if (current && inValue && line.startsWith("0x")) {
            // Simplified collapses the double space between groups, and each pair becomes one
            // byte.
            for (const QByteArray& hex : line.mid(kDumpHexStart, kDumpHexWidth).simplified().split(' '))
                if (!hex.isEmpty())
                    current->bytes.append(static_cast<char>(hex.toUInt(nullptr, 16)));
        } else {
            // Any unrecognised line, a blank one included, ends the current value's bytes.
            inValue = false;
        }
    }
    return true;
}

// "Processing email: 00000 (identifier: 2097188) in path: <target>.export/<folders>/"
const QRegularExpression kExportLogLine(
    QStringLiteral("^Processing ([a-z ]+): ([0-9]+) \\(identifier: ([0-9]+)\\) in path: (.*)$"));

} // namespace

bool ExportItemValues(const QString& storePath, QHash<uint32_t, std::vector<ReaderValue>>& items)
{
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return false;
    const QString target = scratch.filePath(QStringLiteral("store"));
    const QString log = scratch.filePath(QStringLiteral("export.log"));
    QProcess reader;
    reader.setProcessChannelMode(QProcess::MergedChannels);
    reader.start(QStringLiteral("pffexport"), {QStringLiteral("-q"), QStringLiteral("-d"), QStringLiteral("-l"), log,
                                               QStringLiteral("-t"), target, storePath});
    if (!reader.waitForFinished(300000) || reader.exitStatus() != QProcess::NormalExit || reader.exitCode() != 0)
        return false;
    QFile logFile(log);
    if (!logFile.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    const QString root = target + QStringLiteral(".export/");
    for (const QString& line : QString::fromUtf8(logFile.readAll()).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = kExportLogLine.match(line);
        // Folder lines are skipped; only items are read.
        if (!match.hasMatch() || match.captured(1) == QStringLiteral("folder"))
            continue;
        const QString folder = match.captured(4);
        // Keeping the root's trailing '/' lets kInsideItem match an attachment folder that sits
        // directly below the root.
        if (!folder.startsWith(root) || folder.mid(root.size() - 1).contains(kInsideItem))
            continue;
        // The item's own folder: its kind's name and its index counted from 1.
        const QString number = QStringLiteral("%1").arg(match.captured(2).toInt() + 1, 5, 10, QLatin1Char('0'));
        const QRegularExpression itemName(QStringLiteral("^[A-Za-z]+") + number + QLatin1Char('$'));
        for (const QString& name : QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (!itemName.match(name).hasMatch())
                continue;
            std::vector<ReaderValue> values;
            if (ReadItemValues(folder + name + QStringLiteral("/ItemValues.txt"), values))
                items.insert(match.captured(3).toUInt(), std::move(values));
        }
    }
    return true;
}

QString LocalText(const QDateTime& utc)
{
    // An invalid time gives an empty text rather than a formatted one.
    return utc.isValid() ? utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

QString LocalText(const COleDateTime& shown)
{
    // The fields are written as stored, with no time zone change, so they compare with a reader
    // time turned local.
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", shown.GetYear(), shown.GetMonth(), shown.GetDay(),
                             shown.GetHour(), shown.GetMinute(), shown.GetSecond());
}
