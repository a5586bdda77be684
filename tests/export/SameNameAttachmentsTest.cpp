// Attachments that share a name (or have none) are ordinary in mail: a
// store whose message holds two files of one name with different bytes, one
// file without a name and two attached messages without a subject, both
// named alike, saved by the save_store driver to EML, MSG and PST. Each
// output is read by an independent reader (Python's email, olefile,
// pffexport -m all): every attachment arrives, in order, with its own bytes,
// and the attached messages stay messages. Then a sample store's deleted
// appointment whose two exceptions are such a pair.
#include "SaveStoreDriver.h"

#include "SyntheticMailStore.h"
#include "TestMailItem.h"
#include "TestMessage.h"
#include "TestPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// As a recurring appointment keeps its exceptions: messages without a
// subject, named alike.
CTestAttachment Untitled(const QString& body)
{
    CTestMailItem inner;
    inner.body = body;
    inner.deliveryTime = FileTimeOfUtc(2024, 3, 5, 6, 7, 8);
    return EmbeddedMessage(QStringLiteral("Untitled"), std::move(inner));
}

void WriteStore(const QString& path)
{
    CTestMailItem item;
    item.subject = QStringLiteral("Same names");
    item.senderName = QStringLiteral("Ann");
    item.senderAddress = QStringLiteral("ann@example.org");
    item.body = QStringLiteral("five attachments");
    item.deliveryTime = FileTimeOfUtc(2024, 3, 5, 6, 7, 8);
    item.recipients.push_back({QStringLiteral("Bob"), QStringLiteral("bob@example.org"), 1});
    item.attachments = {FileAttachment(QStringLiteral("same.txt"), "first bytes"),
                        FileAttachment(QStringLiteral("same.txt"), "second, other bytes"),
                        FileAttachment(QString(), QByteArray("\x00\x01nameless\xff", 11)), Untitled(QStringLiteral("one")),
                        Untitled(QStringLiteral("two"))};
    ASSERT_TRUE(WriteInboxStore(path, QStringLiteral("Same names"), {item}));
}

// One line per attachment of the one message below the given root, in
// order: "file <name> <hex bytes>" or "message <body>". The nameless file
// shows its name only as "-", whatever name it was given on the way.
const char* kListScript = R"(
import sys, os, re, email, email.policy, olefile, glob
kind, root = sys.argv[1:3]
out = []
def name_of(name, data):
    return name if data != b'\x00\x01nameless\xff' else '-'
def line(name, data):
    return 'file %s %s' % (name_of(name, data), data.hex())
if kind == 'eml':
    files = glob.glob(os.path.join(root, '**', '*.eml'), recursive=True)
    with open(files[0], 'rb') as fp:
        msg = email.message_from_binary_file(fp, policy=email.policy.default)
    if msg.defects:
        out.append('defects ' + repr(msg.defects))
    for part in msg.iter_attachments():
        if part.get_content_type() == 'message/rfc822':
            inner = part.get_content()
            out.append('message ' + inner.get_body(('plain',)).get_content().strip())
        else:
            out.append(line(part.get_filename(), part.get_content() if part.get_content_maintype() != 'text'
                            else part.get_payload(decode=True)))
elif kind == 'msg':
    files = glob.glob(os.path.join(root, '**', '*.msg'), recursive=True)
    ole = olefile.OleFileIO(files[0])
    def text(path):
        return ole.openstream(path).read().decode('utf-16-le').rstrip('\0') if ole.exists(path) else ''
    i = 0
    while ole.exists('__attach_version1.0_#%08X' % i):
        a = '__attach_version1.0_#%08X/' % i
        if ole.exists(a + '__substg1.0_3701000D'):
            out.append('message ' + text(a + '__substg1.0_3701000D/__substg1.0_1000001F').strip())
        else:
            out.append(line(text(a + '__substg1.0_3707001F'), ole.openstream(a + '__substg1.0_37010102').read()))
        i += 1
else:
    # pffexport -m all: "<n>_<name>" files and "Attachment<n>/Message<m>"
    # folders, numbered in the message's order.
    dirs = [d for d, _, _ in os.walk(root + '.export') if d.endswith('/Inbox/Message00001')]
    at = os.path.join(dirs[0], 'Attachments')
    entries = []
    for e in os.listdir(at):
        m = re.fullmatch(r'(\d+)_(.*)', e) or re.fullmatch(r'Attachment(\d+)', e)
        if m:
            entries.append((int(m.group(1)), e, m))
    for _, e, m in sorted(entries):
        path = os.path.join(at, e)
        if os.path.isdir(path):
            inner = [os.path.join(path, s) for s in sorted(os.listdir(path))]
            body = [p for p in inner if re.search(r'/Message\d+$', p)]
            if not body:
                out.append('not a message ' + e)
                continue
            with open(os.path.join(body[0], 'Message.txt'), 'rb') as fp:
                out.append('message ' + fp.read().decode('utf-8', 'replace').strip())
        else:
            with open(path, 'rb') as fp:
                out.append(line(m.group(2), fp.read()))
print('\n'.join(out))
)";

TEST(SameNameAttachments, EachArrivesWithItsOwnBytesInEveryOutput)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString store = work.filePath(QStringLiteral("same.pst"));
    WriteStore(store);
    const QString expected = QStringLiteral("file same.txt %1\nfile same.txt %2\nfile - %3\nmessage one\nmessage two")
                                 .arg(QLatin1String(QByteArray("first bytes").toHex()),
                                      QLatin1String(QByteArray("second, other bytes").toHex()),
                                      QLatin1String(QByteArray("\x00\x01nameless\xff", 11).toHex()));
    for (const char* type : {"eml", "msg", "pst"}) {
        SCOPED_TRACE(type);
        const QString out = work.filePath(QLatin1String(type));
        ASSERT_TRUE(QDir().mkpath(out));
        const CDriverRun run = RunSaveStore({store, QStringLiteral("/"), out, QStringLiteral("--type"),
                                             QLatin1String(type)});
        EXPECT_EQ(run.exitCode, 0) << run.report.toStdString();
        QString root = out;
        if (QLatin1String(type) == QLatin1String("pst")) {
            const QStringList files = QDir(out).entryList({QStringLiteral("*.PST")}, QDir::Files);
            ASSERT_EQ(files.size(), 1) << run.report.toStdString();
            root = work.filePath(QStringLiteral("pff"));
            RunTool(QStringLiteral("pffexport"), {QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("all"),
                                              QStringLiteral("-t"), root, QDir(out).filePath(files.front())});
        }
        EXPECT_EQ(RunTool(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral("-c"), QLatin1String(kListScript), QLatin1String(type), root})
                      .toStdString(),
                  expected.toStdString());
    }
}

// Each item folder of pffexport's export below a folder named Calendar:
// "<item> <attached messages> <attached files>".
const char* kCalendarScript = R"(
import sys, os, re
for d, dirs, files in sorted(os.walk(sys.argv[1])):
    if os.path.basename(os.path.dirname(d)) != 'Calendar':
        continue
    at = os.path.join(d, 'Attachments')
    entries = os.listdir(at) if os.path.isdir(at) else []
    messages = sum(1 for e in entries if os.path.isdir(os.path.join(at, e))
                   and any(re.fullmatch(r'Message\d+', s) for s in os.listdir(os.path.join(at, e))))
    print(os.path.basename(d), messages, len(entries) - messages)
)";

// dist-list.pst keeps, besides its recurring appointment, a deleted copy of
// it whose two exceptions (attached messages without a subject, both
// "Untitled") are found only by the raw scan; the first one's data lies in
// the remains of a freed B-tree page. Both are saved, as messages.
TEST(SameNameAttachments, DeletedAppointmentKeepsBothExceptions)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const CDriverRun run =
        RunSaveStore({QStringLiteral(OST_FIXTURES_DIR "/java-libpst/dist-list.pst"), QStringLiteral("/Calendar"),
                      work.path(), QStringLiteral("--type"), QStringLiteral("pst")});
    EXPECT_EQ(run.exitCode, 0) << run.report.toStdString();
    const QString pst = work.filePath(QStringLiteral("DIST-LIST.PST"));
    ASSERT_TRUE(QFileInfo::exists(pst)) << run.report.toStdString();
    const QString root = work.filePath(QStringLiteral("pff"));
    RunTool(QStringLiteral("pffexport"), {QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("all"),
                                          QStringLiteral("-t"), root, pst});
    EXPECT_EQ(RunTool(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral("-c"), QLatin1String(kCalendarScript), root + QStringLiteral(".export")})
                  .toStdString(),
              "Appointment00001 2 0\nAppointment00002 2 0");
}

} // namespace
