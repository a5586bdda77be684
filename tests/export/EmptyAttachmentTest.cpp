// An attachment of no bytes is still an attachment: a mail with "empty.txt"
// (0 bytes, which a store keeps as a value of no bytes or as no value at all)
// and "one.txt", saved by the save_store driver as every output that carries
// attachments. Each output is read by an independent reader (Python's email
// for EML, MBOX, MHT and our local mail store's Maildir, olefile for MSG,
// pffexport for PST): both attachments arrive, in order, under their names,
// the empty one with no bytes.
#include "SaveStoreDriver.h"

#include "StoreBuilder.h"
#include "SyntheticMailStore.h"
#include "TestMailItem.h"
#include "TestMessage.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// One line per attachment of the one message below root, in order:
// "<name> <hex bytes>" ("-" for no bytes).
const char* kListScript = R"(
import sys, os, re, email, email.policy, olefile, glob, mailbox
kind, root = sys.argv[1:3]
out = []
def line(name, data):
    out.append('%s %s' % (name, data.hex() or '-'))
def files(suffix):
    return sorted(glob.glob(os.path.join(root, '**', '*' + suffix), recursive=True))
def mime(msg):
    if msg.defects:
        out.append('defects ' + repr(msg.defects))
    for part in msg.walk():
        if part.is_multipart() or part.get_filename() is None:
            continue
        line(part.get_filename(), part.get_payload(decode=True))
def parse(path):
    with open(path, 'rb') as fp:
        return email.message_from_binary_file(fp, policy=email.policy.default)
if kind in ('eml', 'mhtml'):
    found = files('.eml' if kind == 'eml' else '.mht')
    out.append('%d file(s)' % len(found))
    mime(parse(found[0]))
elif kind == 'mbox':
    boxes = files('.mbox')
    messages = list(mailbox.mbox(boxes[0], factory=lambda f: email.message_from_binary_file(f, policy=email.policy.default)))
    out.append('%d message(s)' % len(messages))
    mime(messages[0])
elif kind == 'dbx':
    found = [os.path.join(d, f) for d, _, fs in os.walk(root) for f in fs
             if os.path.basename(d) in ('new', 'cur')]
    out.append('%d message(s)' % len(found))
    mime(parse(found[0]))
elif kind == 'msg':
    found = files('.msg')
    out.append('%d file(s)' % len(found))
    ole = olefile.OleFileIO(found[0])
    def text(path):
        return ole.openstream(path).read().decode('utf-16-le').rstrip('\0') if ole.exists(path) else ''
    i = 0
    while ole.exists('__attach_version1.0_#%08X' % i):
        a = '__attach_version1.0_#%08X/' % i
        data = ole.openstream(a + '__substg1.0_37010102').read() if ole.exists(a + '__substg1.0_37010102') else None
        line(text(a + '__substg1.0_3707001F'), data if data is not None else b'')
        if data is None:
            out.append('no data stream')
        i += 1
else:
    # pffexport -m all: "<n>_<name>" files, numbered in the message's order.
    dirs = [d for d, _, _ in os.walk(root + '.export') if d.endswith('/Inbox/Message00001')]
    out.append('%d message(s)' % len(dirs))
    at = os.path.join(dirs[0], 'Attachments')
    entries = []
    for e in os.listdir(at) if os.path.isdir(at) else []:
        m = re.fullmatch(r'(\d+)_(.*)', e)
        if m:
            entries.append((int(m.group(1)), m.group(2), os.path.join(at, e)))
    for _, name, path in sorted(entries):
        with open(path, 'rb') as fp:
            line(name, fp.read())
print('\n'.join(out))
)";

const std::string kExpected = "empty.txt -\none.txt 6f6e650a";

TEST(EmptyAttachment, IsSavedUnderItsNameInEveryOutput)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    for (const StoreLayout layout : {StoreLayout::Unicode, StoreLayout::Ansi}) {
        const QString store = work.filePath(layout == StoreLayout::Ansi ? QStringLiteral("ansi.pst")
                                                                        : QStringLiteral("unicode.pst"));
        ASSERT_TRUE(WriteInboxStore(store, QStringLiteral("Empty attachment"), {MailWithAnEmptyFile()}, layout));
        // As an independent reader finds the mail in the store itself.
        const QString source = store + QStringLiteral("-pff");
        RunTool(QStringLiteral("pffexport"),
                {QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("items"), QStringLiteral("-t"), source, store});
        ASSERT_EQ(RunTool(QStringLiteral("/usr/bin/python3"),
                          {QStringLiteral("-c"), QLatin1String(kListScript), QStringLiteral("pst"), source})
                      .toStdString(),
                  "1 message(s)\n" + kExpected);
        for (const char* type : {"eml", "mbox", "mhtml", "dbx", "msg", "pst"}) {
            SCOPED_TRACE(std::string(type) + (layout == StoreLayout::Ansi ? " ansi" : " unicode"));
            const QString out = work.filePath(QFileInfo(store).baseName() + QLatin1Char('-') + QLatin1String(type));
            ASSERT_TRUE(QDir().mkpath(out));
            QStringList args{store, QStringLiteral("/"), out, QStringLiteral("--type"), QLatin1String(type)};
            if (QLatin1String(type) == QLatin1String("dbx"))
                args << QStringLiteral("--store-folder") << out;
            const CDriverRun run = RunSaveStore(args);
            EXPECT_EQ(run.exitCode, 0) << run.report.toStdString();
            QString root = out;
            if (QLatin1String(type) == QLatin1String("pst")) {
                const QStringList files = QDir(out).entryList({QStringLiteral("*.PST")}, QDir::Files);
                ASSERT_EQ(files.size(), 1) << run.report.toStdString();
                root = out + QStringLiteral("-pff");
                RunTool(QStringLiteral("pffexport"), {QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("all"),
                                                      QStringLiteral("-t"), root, QDir(out).filePath(files.front())});
            }
            const bool files = QLatin1String(type) == QLatin1String("eml") || QLatin1String(type) == QLatin1String("mhtml")
                               || QLatin1String(type) == QLatin1String("msg");
            EXPECT_EQ(RunTool(QStringLiteral("/usr/bin/python3"),
                              {QStringLiteral("-c"), QLatin1String(kListScript), QLatin1String(type), root})
                          .toStdString(),
                      (files ? "1 file(s)\n" : "1 message(s)\n") + kExpected);
        }
    }
}

} // namespace
