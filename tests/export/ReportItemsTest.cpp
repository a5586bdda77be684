// Delivery, non-delivery and read reports are saved as the mail they are:
// the report store, where each report has a twin (an ordinary message with
// the same fields), saved whole as every file type by the save_store driver
// and read by readers we did not write (Python's email and mailbox, olefile,
// pffexport, pdftotext; the page files as they are). Each report comes out
// as its twin does, never as a typed item, and MSG and PST keep its class.
// The IMAP and local mail store routes: DovecotTest.ReportsArriveAsMessages.
#include "PstReadBack.h"
#include "ReportStore.h"
#include "SaveStoreDriver.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Prints a JSON list of [message class or null, what the item reads as] for
// every item of the files below a folder whose names end in the suffix.
const char* kReadScript = R"(
import sys, os, json, hashlib, struct, subprocess, email, email.policy, mailbox, olefile
top, suffix = sys.argv[1], sys.argv[2].lower()

def mail(m):
    out = ['%s: %s' % (h, m[h]) for h in ('from', 'to', 'cc', 'subject', 'date')]
    for part in m.walk():
        if not part.is_multipart():
            data = part.get_payload(decode=True) or b''
            text = part.get_content() if part.get_content_maintype() == 'text' else hashlib.sha256(data).hexdigest()
            out += [part.get_content_type(), str(part.get_filename()), text]
    return [None, '\n'.join(out)]

def msg(path):
    with olefile.OleFileIO(path) as ole:
        kept = ole.openstream('__substg1.0_001A001F').read().decode('utf-16-le')
        out = []
        for entry in sorted(ole.listdir(streams=True, storages=False)):
            name = '/'.join(entry)
            data = ole.openstream(entry).read()
            if name == '__substg1.0_001A001F':
                continue
            if name == '__properties_version1.0':
                data = data[:32] + b''.join(data[o:o + 16] for o in range(32, len(data), 16)
                                            if struct.unpack_from('<I', data, o)[0] != 0x001A001F)
            out.append('%s %s' % (name, hashlib.sha256(data).hexdigest()))
    return [kept, '\n'.join(out)]

items = []
for d, _, files in sorted(os.walk(top)):
    for f in sorted(files):
        path = os.path.join(d, f)
        if not f.lower().endswith(suffix):
            continue
        if suffix in ('.eml', '.mht'):
            items.append(mail(email.message_from_binary_file(open(path, 'rb'), policy=email.policy.default)))
        elif suffix == '.mbox':
            for m in mailbox.mbox(path, factory=None, create=False):
                items.append(mail(email.message_from_bytes(m.as_bytes(), policy=email.policy.default)))
        elif suffix == '.msg':
            items.append(msg(path))
        elif suffix == '.pdf':
            items.append([None, subprocess.run(['pdftotext', path, '-'], capture_output=True, check=True).stdout.decode()])
        else:
            items.append([None, open(path, 'rb').read().decode('latin-1')])
print(json.dumps(items))
)";

struct Output
{
    const char* type;
    const char* suffix;
};

const Output kOutputs[] = {{"eml", ".eml"}, {"mbox", ".mbox"}, {"mhtml", ".mht"}, {"msg", ".msg"},
                           {"pst", ".pst"}, {"txt", ".txt"},   {"rtf", ".rtf"},   {"doc", ".doc"},
                           {"html", ".html"}, {"pdf", ".pdf"}};

// What each saved item reads as, and the classes the output keeps.
QStringList ReadItems(const Output& output, const QString& folder, QStringList& classes)
{
    QStringList texts;
    if (QLatin1String(output.type) == QLatin1String("pst")) {
        QDirIterator files(folder, {QStringLiteral("*.PST")}, QDir::Files);
        std::vector<ReadBackMessage> messages;
        QString error;
        QTemporaryDir work;
        EXPECT_TRUE(files.hasNext() && ReadWithPffexport(files.next(), work.path(), messages, error)) << error.toStdString();
        for (ReadBackMessage& message : messages) {
            const QByteArray kept = message.tagged.take(QStringLiteral("001a/001f"));
            classes << QString::fromUtf16(reinterpret_cast<const char16_t*>(kept.constData()), kept.size() / 2);
            QStringList text{message.folderPath, message.subject, message.recipients.join(QLatin1Char(';'))};
            for (auto value = message.tagged.begin(); value != message.tagged.end(); ++value)
                text << value.key() + QLatin1Char(' ') + QString::fromLatin1(value.value().toHex());
            texts << text.join(QLatin1Char('\n'));
        }
        return texts;
    }
    const QString json = RunTool(QStringLiteral("/usr/bin/python3"),
                                 {QStringLiteral("-c"), QLatin1String(kReadScript), folder, QLatin1String(output.suffix)});
    for (const QJsonValue& item : QJsonDocument::fromJson(json.toUtf8()).array()) {
        if (!item[0].isNull())
            classes << item[0].toString();
        texts << item[1].toString();
    }
    return texts;
}

TEST(ReportItems, SavedAsTheMailBesideThemInEveryType)
{
    QTemporaryDir dir;
    const QString store = dir.filePath(QStringLiteral("reports.pst"));
    ASSERT_TRUE(WriteReportStore(store));
    const QStringList reportClasses = ReportMessageClasses();
    QStringList twinsAndReports = reportClasses;
    for (qsizetype i = 0; i < reportClasses.size(); ++i)
        twinsAndReports << QStringLiteral("IPM.Note");
    twinsAndReports.sort();
    for (const Output& output : kOutputs) {
        SCOPED_TRACE(output.type);
        const QString out = dir.filePath(QLatin1String(output.type));
        ASSERT_TRUE(QDir().mkpath(out));
        const CDriverRun run = RunSaveStore({store, QStringLiteral("/"), out, QStringLiteral("--type"), QLatin1String(output.type)});
        EXPECT_EQ(run.exitCode, 0) << run.report.toStdString();
        QStringList classes;
        const QStringList texts = ReadItems(output, out, classes);
        ASSERT_EQ(texts.size(), twinsAndReports.size());
        // Each report reads as its twin, and the twins differ from each other.
        QMap<QString, int> copies;
        for (const QString& text : texts)
            ++copies[text];
        EXPECT_EQ(copies.size(), reportClasses.size());
        for (auto text = copies.begin(); text != copies.end(); ++text)
            EXPECT_EQ(text.value(), 2) << text.key().toStdString();
        classes.sort();
        if (!classes.isEmpty()) {
            EXPECT_EQ(classes, twinsAndReports);
        }
    }
}

} // namespace
