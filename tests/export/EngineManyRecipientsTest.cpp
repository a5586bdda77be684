// Items with many recipients, a recipient table that claims far more rows
// than it fills, and items past the engine's limits (a table of hundreds of
// thousands of rows that all name one reader, an info file of a million
// recipient lines, a recipient's name of 100 MB), in the engine's outputs,
// read back by readers we did not write: olefile (the MSG's directory tree
// entry by entry) and msgconvert for the MSG, Python's email package for the
// EML and the MHT, pffexport for the PST.
#include "EngineTestSupport.h"
#include "InProcessEngine.h"
#include "SaveStoreDriver.h"

#include "MailStoreWriter.h"
#include "StoreBuilder.h"
#include "TestMailItem.h"

#include "engine/EngineItem.h"
#include "engine/ItemWriters.h"
#include "engine/MsgWriter.h"
#include "store/ItemInfo.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

QString Python(const char* script, const QStringList& args)
{
    return RunTool(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), QLatin1String(script)} + args);
}

// The readers' addresses of the one message of a PST as pffexport, which
// is none of ours, lists them.
std::string PffAddresses(const QString& pst, const QString& target)
{
    RunTool(QStringLiteral("pffexport"),
            {QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("all"), QStringLiteral("-t"), target, pst});
    const QStringList recipientFiles = FilesBelow(target + QStringLiteral(".export"), QStringLiteral("Recipients.txt"));
    if (recipientFiles.size() != 1)
        return "Recipients.txt files: " + std::to_string(recipientFiles.size());
    return Python(R"(
import sys
print([l.split(':', 1)[1].strip() for l in open(sys.argv[1], encoding='utf-8') if l.startswith('Email address')])
)",
                  recipientFiles)
        .toStdString();
}

// A plain message from one sender, to be given its readers.
CTestMailItem SentMail(const QString& subject)
{
    CTestMailItem item;
    item.subject = subject;
    item.senderName = QStringLiteral("Sender");
    item.senderAddress = QStringLiteral("sender@example.com");
    item.body = QStringLiteral("body");
    return item;
}

CEngineRecipient Reader(int i)
{
    return {static_cast<RecipientType>(1 + i % 2), QStringLiteral("Reader %1").arg(i),
            QStringLiteral("reader%1@example.com").arg(i)};
}

// A message to count readers, with a small and a big attachment and an
// attached message with two readers of its own.
CEngineItem ManyReaders(int count, qsizetype bigBytes)
{
    CEngineItem item;
    item.subject = QStringLiteral("To %1 readers").arg(count);
    item.fromName = QStringLiteral("Sender");
    item.fromAddress = QStringLiteral("sender@example.com");
    item.from = QStringLiteral("Sender <sender@example.com>");
    item.textBody = QStringLiteral("Read by all of you.\r\n");
    for (int i = 0; i < count; ++i)
        item.recipients.append(Reader(i));
    CEngineAttachment small;
    small.name = QStringLiteral("small.bin");
    small.data = QByteArray("\x00\x01\x02", 3);
    item.attachments.append(small);
    CEngineAttachment big;
    big.name = QStringLiteral("big.bin");
    big.data.resize(bigBytes);
    for (qsizetype i = 0; i < bigBytes; ++i)
        big.data[i] = static_cast<char>(i * 7);
    item.attachments.append(big);
    auto inner = std::make_shared<CEngineItem>();
    inner->subject = QStringLiteral("Inner");
    inner->recipients = {Reader(0), Reader(1)};
    CEngineAttachment attached;
    attached.name = QStringLiteral("Inner");
    attached.mimeType = QStringLiteral("message/rfc822");
    attached.embedded = inner;
    item.attachments.append(attached);
    return item;
}

// Every storage's children as olefile reads them: a red-black tree (black
// root, no red node under a red one, as many black nodes on every path)
// whose order is the format's (shorter names first, then by upper case),
// no deeper than such a tree can be; then the readers, the big attachment
// and the attached message's readers.
const char* kDirectoryScript = R"(
import sys, math, olefile
f = olefile.OleFileIO(sys.argv[1], raise_defects=olefile.DEFECT_INCORRECT)
entries = f.direntries
problems, tallest, reached = [], 0, 0
def order(e): return (len(e.name), e.name.upper())
def tree(sid, depth, names):
    if sid == olefile.NOSTREAM:
        return 1, 0, depth
    if depth > 64:
        raise Exception('a tree deeper than 64')
    e = entries[sid]
    lb, ln, ld = tree(e.sid_left, depth + 1, names)
    names.append(e)
    rb, rn, rd = tree(e.sid_right, depth + 1, names)
    if lb != rb:
        problems.append('black heights differ below ' + e.name)
    for c in (e.sid_left, e.sid_right):
        if c != olefile.NOSTREAM and e.color == 0 and entries[c].color == 0:
            problems.append('red under red: ' + entries[c].name)
    return lb + (e.color == 1), ln + rn + 1, max(ld, rd)
for e in [e for e in entries if e is not None and e.entry_type in (olefile.STGTY_STORAGE, olefile.STGTY_ROOT)]:
    if e.sid_child == olefile.NOSTREAM:
        continue
    names = []
    _, count, height = tree(e.sid_child, 0, names)
    reached += count
    if entries[e.sid_child].color != 1:
        problems.append('red root below ' + e.name)
    if any(order(a) >= order(b) for a, b in zip(names, names[1:])):
        problems.append('out of order below ' + e.name)
    if height > 2 * math.log2(count + 1):
        problems.append('%d children %d deep below %s' % (count, height, e.name))
    tallest = max(tallest, height)
print(problems, reached == len([e for e in entries if e is not None]) - 1, tallest)
text = lambda n: f.openstream(n).read().decode('utf-16-le')
readers = sorted(e[0] for e in f.listdir(storages=True) if e[0].startswith('__recip_version1.0_#'))
print(len(set(readers)), text(readers[-1] + '/__substg1.0_3001001F'), text(readers[-1] + '/__substg1.0_3003001F'))
big = f.openstream('__attach_version1.0_#00000001/__substg1.0_37010102').read()
print(len(big), big == bytes(i * 7 & 255 for i in range(len(big))),
      f.openstream('__attach_version1.0_#00000000/__substg1.0_37010102').read().hex())
inner = '__attach_version1.0_#00000002/__substg1.0_3701000D/'
print(text(inner + '__substg1.0_0037001F'), text(inner + '__recip_version1.0_#00000001/__substg1.0_3001001F'))
)";

TEST(EngineManyRecipients, TheMsgDirectoryIsABalancedRedBlackTreeWhateverTheCount)
{
    ExportTestApp();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // 9 MB of attachment take more allocation sectors than the header lists.
    const struct
    {
        int count;
        qsizetype bigBytes;
    } cases[] = {{1, 10000}, {2, 10000}, {3, 10000}, {6, qsizetype(9) << 20}, {100, 10000}, {3000, 10000}};
    for (const auto& [count, bigBytes] : cases) {
        SCOPED_TRACE(count);
        const QString path = dir.filePath(QStringLiteral("%1.msg").arg(count));
        QString reason;
        ASSERT_TRUE(WriteItemMsgFile(ManyReaders(count, bigBytes), path, reason)) << reason.toStdString();
        const QStringList lines = Python(kDirectoryScript, {path}).split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 4) << lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("[] True "))) << lines[0].toStdString();
        EXPECT_EQ(lines[1].toStdString(), QStringLiteral("%1 Reader %2 reader%2@example.com").arg(count).arg(count - 1).toStdString());
        EXPECT_EQ(lines[2], QStringLiteral("%1 True 000102").arg(bigBytes));
        EXPECT_EQ(lines[3], QStringLiteral("Inner Reader 1"));
    }

    // A reader that walks the tree recursively meets no deep recursion (Perl
    // warns at 100 levels, which a list of the 100 readers' storages passed).
    const QString eml = dir.filePath(QStringLiteral("back.eml"));
    QProcess convert;
    convert.setWorkingDirectory(dir.path());
    convert.start(QStringLiteral("msgconvert"), {QStringLiteral("--outfile"), eml, dir.filePath(QStringLiteral("100.msg"))});
    ASSERT_TRUE(convert.waitForFinished(120000));
    const QByteArray errors = convert.readAllStandardError();
    ASSERT_EQ(convert.exitCode(), 0) << errors.toStdString();
    EXPECT_FALSE(errors.contains("recursion")) << errors.toStdString();
    EXPECT_EQ(Python(R"(
import sys, email, email.policy
m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)
print(len(m['to'].addresses), len(m['cc'].addresses), m['cc'].addresses[-1].addr_spec)
)",
                     {eml})
                  .toStdString(),
              "50 50 reader99@example.com");
}

// The store's rows stand for the fields, all of them in the MHT's.
TEST(EngineManyRecipients, TheMhtNamesEveryRow)
{
    CEngineItem item;
    QString reason;
    ASSERT_TRUE(LoadItemFromEml("From: a@example.com\r\nTo: b@example.com\r\nSubject: s\r\n\r\nbody\r\n", item, reason))
        << reason.toStdString();
    item.recipients.clear();
    for (int i = 0; i < 1000; ++i) {
        const CEngineRecipient reader = Reader(i);
        item.info.recipients.append({static_cast<int>(reader.type), reader.name, reader.address});
        item.recipients.append(reader);
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("many.mht"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(FormatItemMht(item)) > 0);
    file.close();
    EXPECT_EQ(Python(R"(
import sys, email, email.policy
m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)
to, cc = m['to'].addresses, m['cc'].addresses
print(len(to), len(cc), to[0].display_name, to[0].addr_spec, cc[-1].display_name, cc[-1].addr_spec)
)",
                     {path})
                  .toStdString(),
              "500 500 Reader 0 reader0@example.com Reader 999 reader999@example.com");
}

// A table that claims a million rows, all but three of them empty (a 4K
// store's compressed blocks hold them in little room): what is saved are
// the three readers.
TEST(EngineManyRecipients, ATableThatClaimsMoreRowsThanItFillsGivesTheRowsItFills)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CTestMailItem item = SentMail(QStringLiteral("Claimed rows"));
    item.recipients = {{QStringLiteral("Ann"), QStringLiteral("ann@example.com"), 1},
                       {QStringLiteral("Bob"), QStringLiteral("bob@example.com"), 2},
                       {QStringLiteral("Cid"), QStringLiteral("cid@example.com"), 1}};
    item.blankRecipientRows = uint32_t(1) << 20;
    CStoreBuilderOptions options;
    options.layout = StoreLayout::Unicode4K;
    options.compress = true;
    CStoreBuilder builder{options};
    CMailStoreWriter store(builder, QStringLiteral("Claimed"));
    store.AddMessage(store.AddFolder(kMailIpmSubtreeNid, QStringLiteral("Inbox")), MailItemNodeContent(item, false));
    store.Finish();
    const QString storePath = dir.filePath(QStringLiteral("claimed.ost"));
    ASSERT_TRUE(builder.Build().WriteToFile(storePath));

    for (const QString& type : {QStringLiteral("eml"), QStringLiteral("pst")}) {
        const QString out = dir.filePath(type);
        QDir().mkpath(out);
        const CDriverRun run = RunSaveStore({storePath, QStringLiteral("/"), out, QStringLiteral("--type"), type});
        ASSERT_EQ(run.exitCode, 0) << run.report.toStdString();
    }
    const QStringList emls = FilesBelow(dir.filePath(QStringLiteral("eml")), QStringLiteral(".eml"));
    ASSERT_EQ(emls.size(), 1);
    EXPECT_EQ(Python(R"(
import sys, email, email.policy
m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)
print([a.addr_spec for a in m['to'].addresses], [a.addr_spec for a in m['cc'].addresses])
)",
                     emls)
                  .toStdString(),
              "['ann@example.com', 'cid@example.com'] ['bob@example.com']");

    const QStringList psts = FilesBelow(dir.filePath(QStringLiteral("pst")), QStringLiteral(".pst"));
    ASSERT_EQ(psts.size(), 1);
    EXPECT_EQ(PffAddresses(psts[0], dir.filePath(QStringLiteral("pff"))),
              "['ann@example.com', 'cid@example.com', 'bob@example.com']");
}

// Item info files no program of ours writes for a message anyone sent: a
// million recipient lines, and one recipient whose name is 100 MB. Every
// output that takes the item's rows refuses it with the limit's reason and
// writes nothing of it; the next item is written as ever.
TEST(EngineManyRecipients, AnInfoFilePastTheLimitsRefusesTheItemAndTheNextIsWritten)
{
    ExportTestApp();
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const QByteArray eml = "From: Sender <sender@example.com>\r\nTo: Reader <reader@example.com>\r\nSubject: Many\r\n"
                           "\r\nRead by all of you.\r\n";
    const QByteArray fixed = Utf16Le(QStringLiteral("EMAIL\r\nNO\r\n0\r\nIPM.Note<SUBJECT>Many\r\n0\r\n0\r\n0\r\n"));
    const QByteArray reader = Utf16Le(QStringLiteral("<RECIPIENT>1\tReader\treader@example.com\r\n"));
    const struct
    {
        const char* what;
        QByteArray info;
        QString reason;
    } items[] = {
        {"a million lines", fixed + reader.repeated(1'000'000), kTooManyRecipientsText},
        {"a name of 100 MB",
         fixed + Utf16Le(QStringLiteral("<RECIPIENT>1\t")) + Utf16Le(QStringLiteral("n")).repeated(qsizetype(50) << 20)
             + Utf16Le(QStringLiteral("\treader@example.com\r\n")),
         kRecipientTextTooLongText},
    };
    const struct
    {
        int32_t code;
        const char* extension;  // none: into the open PST
    } kinds[] = {{kConvertMsg, "msg"}, {kConvertPst, nullptr}, {kConvertMht, "mht"}, {kConvertText, "txt"}};
    InProcessEngine run;
    ASSERT_TRUE(run.Open(out.path(), QStringLiteral("MANY.PST")));
    ASSERT_TRUE(run.Select(QStringLiteral("Inbox"), 1));
    for (const auto& item : items) {
        SCOPED_TRACE(item.what);
        ASSERT_TRUE(run.WriteInputs(eml, item.info, QByteArray()));
        for (const auto& kind : kinds) {
            const QString path
                = kind.extension ? out.filePath(QStringLiteral("refused.%1").arg(QLatin1String(kind.extension))) : QString();
            EXPECT_FALSE(run.Convert(path, kind.code)) << kind.code;
            EXPECT_EQ(run.Reason().toStdString(), item.reason.toStdString()) << kind.code;
            EXPECT_FALSE(run.Reported(ENGINE_REPORT_SIZE)) << kind.code;
            if (!path.isEmpty()) {
                EXPECT_FALSE(QFileInfo::exists(path)) << kind.code;
            }
        }
    }

    const QString msg = out.filePath(QStringLiteral("next.msg"));
    ASSERT_TRUE(run.Add(eml, fixed + reader, QByteArray(), msg, kConvertMsg)) << run.Reason().toStdString();
    ASSERT_TRUE(run.Add(eml, fixed + reader, QByteArray())) << run.Reason().toStdString();
    ASSERT_TRUE(run.Send(ENGINE_CMD_CLOSE, QByteArray()));
    EXPECT_EQ(Python(R"(
import sys, olefile
f = olefile.OleFileIO(sys.argv[1])
readers = sorted({e[0] for e in f.listdir(storages=True) if e[0].startswith('__recip_version1.0_#')})
print(len(readers), f.openstream(readers[0] + '/__substg1.0_3003001F').read().decode('utf-16-le'))
)",
                     {msg})
                  .toStdString(),
              "1 reader@example.com");
    EXPECT_EQ(PffAddresses(out.filePath(QStringLiteral("MANY.PST")), out.filePath(QStringLiteral("pff"))),
              "['reader@example.com']");
}

// A store whose one message's recipient table holds 2^18 rows that all name
// one reader, beside a message within the limits (its rows in a subnode of
// their own, as many rows' are, 150 of them naming Dora by a name of 4000
// characters, which lies in a subnode too), and in a folder of its own a
// message whose reader's name is longer than all the text the engine takes.
// The EML lists each reader once. MSG, PST and MHT refuse the first and the
// last (the table is read no further than the row past the limit, the long
// name no further than the limit), list them as not saved with the limit's
// reason, and save the other with every row, which readers we did not write
// read back.
TEST(EngineManyRecipients, AStoreItemPastTheLimitsIsListedNotSavedAndTheRunGoesOn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CTestMailItem repeated = SentMail(QStringLiteral("Repeated rows"));
    repeated.recipients = {{QStringLiteral("Reader"), QStringLiteral("reader@example.com"), 1}};
    repeated.repeatedRecipientRows = (uint32_t(1) << 18) - 1;
    CTestMailItem ordinary = repeated;
    ordinary.subject = QStringLiteral("Ordinary");
    ordinary.recipients.push_back({QStringLiteral("Carl"), QStringLiteral("carl@example.com"), 2});
    ordinary.recipients.push_back({QString(4000, QLatin1Char('d')), QStringLiteral("dora@example.com"), 2});
    ordinary.repeatedRecipientRows = 149;
    CTestMailItem longName = repeated;
    longName.subject = QStringLiteral("Long name");
    longName.repeatedRecipientRows = 0;
    longName.recipients = {{QString(kMaxEngineRecipientText + 1000, QLatin1Char('n')), QStringLiteral("long@example.com"), 1}};
    CStoreBuilder builder{CStoreBuilderOptions()};
    CMailStoreWriter store(builder, QStringLiteral("Repeated"));
    const uint32_t inbox = store.AddFolder(kMailIpmSubtreeNid, QStringLiteral("Inbox"));
    store.AddMessage(inbox, MailItemNodeContent(repeated, false));
    store.AddMessage(inbox, MailItemNodeContent(ordinary, false));
    store.AddMessage(store.AddFolder(kMailIpmSubtreeNid, QStringLiteral("Long")), MailItemNodeContent(longName, false));
    store.Finish();
    const QString storePath = dir.filePath(QStringLiteral("repeated.ost"));
    // Every row of the message saved, each reader with the length of its name.
    const std::string kOrdinaryRows = "Ordinary [(('carl@example.com', 4), 1), (('dora@example.com', 4000), 150), "
                                      "(('reader@example.com', 6), 1)]";
    ASSERT_TRUE(builder.Build().WriteToFile(storePath));

    const QString eml = dir.filePath(QStringLiteral("eml"));
    QDir().mkpath(eml);
    const CDriverRun emlRun = RunSaveStore({storePath, QStringLiteral("/Inbox"), eml});
    ASSERT_EQ(emlRun.exitCode, 0) << emlRun.report.toStdString();
    const char* fieldsScript = R"(
import sys, email, email.policy
for path in sys.argv[1:]:
    m = email.message_from_binary_file(open(path, 'rb'), policy=email.policy.default)
    print(m['subject'], [a.addr_spec for a in m['to'].addresses], [a.addr_spec for a in m['cc'].addresses] if m['cc'] else [])
)";
    EXPECT_EQ(Python(fieldsScript, FilesBelow(eml, QStringLiteral(".eml"))).toStdString(),
              "Repeated rows ['reader@example.com'] []\n"
              "Ordinary ['reader@example.com'] ['carl@example.com', 'dora@example.com']");

    for (const QString& type : {QStringLiteral("msg"), QStringLiteral("pst"), QStringLiteral("mhtml")}) {
        SCOPED_TRACE(type.toStdString());
        const QString out = dir.filePath(type);
        QDir().mkpath(out);
        const CDriverRun run = RunSaveStore({storePath, QStringLiteral("/"), out, QStringLiteral("--type"), type});
        EXPECT_EQ(run.exitCode, 1) << run.report.toStdString();
        EXPECT_TRUE(run.report.contains(QStringLiteral("Repeated rows | ") + kTooManyRecipientsText))
            << run.report.toStdString();
        EXPECT_TRUE(run.report.contains(QStringLiteral("Long name | ") + kRecipientTextTooLongText))
            << run.report.toStdString();
        EXPECT_FALSE(run.report.contains(QStringLiteral("Ordinary"))) << run.report.toStdString();
    }
    const QStringList msgs = FilesBelow(dir.filePath(QStringLiteral("msg")), QStringLiteral(".msg"));
    ASSERT_EQ(msgs.size(), 1);
    EXPECT_EQ(Python(R"(
import sys, collections, olefile
f = olefile.OleFileIO(sys.argv[1])
text = lambda n: f.openstream(n).read().decode('utf-16-le')
readers = sorted({e[0] for e in f.listdir(storages=True) if e[0].startswith('__recip_version1.0_#')})
rows = collections.Counter((text(r + '/__substg1.0_3003001F'), len(text(r + '/__substg1.0_3001001F'))) for r in readers)
print(text('__substg1.0_0037001F'), sorted(rows.items()))
)",
                     msgs)
                  .toStdString(),
              kOrdinaryRows);
    const QStringList mhts = FilesBelow(dir.filePath(QStringLiteral("mhtml")), QStringLiteral(".mht"));
    ASSERT_EQ(mhts.size(), 1);
    EXPECT_EQ(Python(R"(
import sys, collections, email, email.header, email.utils
m = email.message_from_binary_file(open(sys.argv[1], 'rb'))
name = lambda n: str(email.header.make_header(email.header.decode_header(n)))
rows = collections.Counter((a, len(name(n))) for n, a in email.utils.getaddresses(m.get_all('to') + m.get_all('cc')))
print(m['subject'], sorted(rows.items()))
)",
                     mhts)
                  .toStdString(),
              kOrdinaryRows);
    const QStringList psts = FilesBelow(dir.filePath(QStringLiteral("pst")), QStringLiteral(".pst"));
    ASSERT_EQ(psts.size(), 1);
    const QString target = dir.filePath(QStringLiteral("pff"));
    RunTool(QStringLiteral("pffexport"), {QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("all"),
                                          QStringLiteral("-t"), target, psts[0]});
    const QStringList recipientFiles = FilesBelow(target + QStringLiteral(".export"), QStringLiteral("Recipients.txt"));
    ASSERT_EQ(recipientFiles.size(), 1);
    EXPECT_EQ(Python(R"(
import sys, collections
rows, row = [], {}
for line in open(sys.argv[1], encoding='utf-8').read().splitlines() + ['']:
    if ':' in line:
        key, value = line.split(':', 1)
        row[key.strip()] = value.strip()
    elif row:
        rows.append((row.get('Email address'), len(row.get('Display name', ''))))
        row = {}
print('Ordinary', sorted(collections.Counter(rows).items()))
)",
                     recipientFiles)
                  .toStdString(),
              kOrdinaryRows);
}

// At the engine's limit and one row past it, counted where the composer
// reads the store's table: an item of exactly as many rows as the engine
// takes is saved with all of them, one of a row more is listed as not saved
// with the limit's reason, and the run goes on. All rows name one reader,
// so the store and the saved file stay small.
TEST(EngineManyRecipients, AStoreItemOfAsManyRowsAsTakenIsSavedAndOneRowMoreIsNot)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CTestMailItem atLimit = SentMail(QStringLiteral("At the limit"));
    atLimit.recipients = {{QStringLiteral("Reader"), QStringLiteral("reader@example.com"), 1}};
    atLimit.repeatedRecipientRows = uint32_t(kMaxEngineRecipients - 1);
    CTestMailItem pastLimit = atLimit;
    pastLimit.subject = QStringLiteral("One row more");
    pastLimit.repeatedRecipientRows = uint32_t(kMaxEngineRecipients);
    CStoreBuilder builder{CStoreBuilderOptions()};
    CMailStoreWriter store(builder, QStringLiteral("Limit"));
    const uint32_t inbox = store.AddFolder(kMailIpmSubtreeNid, QStringLiteral("Inbox"));
    store.AddMessage(inbox, MailItemNodeContent(pastLimit, false));
    store.AddMessage(inbox, MailItemNodeContent(atLimit, false));
    store.Finish();
    const QString storePath = dir.filePath(QStringLiteral("limit.ost"));
    ASSERT_TRUE(builder.Build().WriteToFile(storePath));

    const QString out = dir.filePath(QStringLiteral("mhtml"));
    QDir().mkpath(out);
    const CDriverRun run = RunSaveStore({storePath, QStringLiteral("/"), out, QStringLiteral("--type"), QStringLiteral("mhtml")});
    EXPECT_EQ(run.exitCode, 1) << run.report.toStdString();
    EXPECT_TRUE(run.report.contains(QStringLiteral("One row more | ") + kTooManyRecipientsText)) << run.report.toStdString();
    EXPECT_FALSE(run.report.contains(QStringLiteral("At the limit"))) << run.report.toStdString();
    const QStringList mhts = FilesBelow(out, QStringLiteral(".mht"));
    ASSERT_EQ(mhts.size(), 1);
    EXPECT_EQ(Python(R"(
import sys, email
m = email.message_from_binary_file(open(sys.argv[1], 'rb'))
print(m['subject'], sum(h.count('reader@example.com') for h in (m.get_all('to') or []) + (m.get_all('cc') or [])))
)",
                     mhts)
                  .toStdString(),
              QStringLiteral("At the limit %1").arg(kMaxEngineRecipients).toStdString());
}

} // namespace
