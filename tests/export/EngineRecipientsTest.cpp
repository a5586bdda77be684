// The recipients of a saved item as its store's recipient table holds them,
// in every output the conversion engine makes, read back by readers we did
// not write: pffexport for the PST, olefile for the MSG, Python's email
// package for the header fields of the text file and the MHT.
#include "SaveStoreDriver.h"

#include "StoreBuilder.h"
#include "TestMailItem.h"
#include "TestMessage.h"

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

constexpr uint32_t kRoot = 0x122;
constexpr uint32_t kTop = 0x8022;
constexpr uint32_t kFolder = (0x800u << 5) | 0x2;
constexpr uint16_t kPropTransportHeaders = 0x007D;

// Addresses old mail systems wrote, which MIME parsers refuse (a local part
// with two dots in a row or a leading one), a name that holds an address
// and a person in both To and Cc; the transport headers name them otherwise
// than the table.
const std::vector<CTestRecipient> kRecipients = {
    {QStringLiteral("a..allen@enron.com"), QStringLiteral("a..allen@enron.com"), 1},
    {QStringLiteral("legal"), QStringLiteral(".hall@enron.com"), 1},
    {QStringLiteral("Jane Doe (pst-test-2@aranetic.com)"), QStringLiteral("pst-test-2@aranetic.com"), 1},
    {QStringLiteral("Ken Lay"), QStringLiteral("klay@enron.com"), 1},
    {QStringLiteral("Lee, Ann"), QStringLiteral("ann..lee@enron.com"), 2},
    {QStringLiteral("Ken Lay"), QStringLiteral("klay@enron.com"), 2},
    {QStringLiteral("Hidden Reader"), QStringLiteral("hidden@example.com"), 3},
};
// The memo's attached message and the message attached to that one.
const std::vector<CTestRecipient> kForwardedRecipients = {
    {QStringLiteral("b..baker@enron.com"), QStringLiteral("b..baker@enron.com"), 1},
    {QStringLiteral("counsel"), QStringLiteral(".ward@enron.com"), 1},
    {QStringLiteral("Ann Lee (ann@enron.com)"), QStringLiteral("ann@enron.com"), 1},
    {QStringLiteral("Ann Lee (ann@enron.com)"), QStringLiteral("ann@enron.com"), 2},
};
const std::vector<CTestRecipient> kOriginalRecipients = {
    {QStringLiteral("Board"), QStringLiteral("board..members@enron.com"), 1},
};

CTestMailItem Memo(const QString& subject, const std::vector<CTestRecipient>& recipients)
{
    CTestMailItem memo;
    memo.subject = subject;
    memo.senderName = QStringLiteral("Ken Sender");
    memo.senderAddress = QStringLiteral("ken@enron.com");
    memo.body = QStringLiteral("Read it.");
    memo.deliveryTime = FileTimeOfUtc(2001, 5, 14, 16, 39, 0);
    memo.recipients = recipients;
    return memo;
}

// The message node of the first message attached to node.
CNodeContent& AttachedMessageNode(CNodeContent& node)
{
    for (const CNodeContent::Child& attachment : node.children) {
        if (!attachment.node)
            continue;
        for (const CNodeContent::Child& inner : attachment.node->children)
            if (inner.node)
                return *inner.node;
    }
    ADD_FAILURE() << "no attached message";
    return node;
}

QString WriteMemoStore(const QString& path)
{
    CStoreBuilder builder{CStoreBuilderOptions()};
    builder.AddNode(kRoot, kRoot, FolderNodeContent(QString()));
    builder.AddNode(kTop, kRoot, FolderNodeContent(QStringLiteral("Top of Personal Folders")));
    builder.AddNode(kFolder, kTop, FolderNodeContent(QStringLiteral("Inbox")));
    CTestMailItem forwarded = Memo(QStringLiteral("Forwarded memo"), kForwardedRecipients);
    forwarded.attachments.push_back(
        EmbeddedMessage(QStringLiteral("Original memo"), Memo(QStringLiteral("Original memo"), kOriginalRecipients)));
    CTestMailItem memo = Memo(QStringLiteral("Memo"), kRecipients);
    memo.attachments.push_back(EmbeddedMessage(QStringLiteral("Forwarded memo"), forwarded));
    CNodeContent node = MailItemNodeContent(memo, false);
    node.SetString(kPropTransportHeaders,
                   QStringLiteral("From: ken@enron.com\r\nTo: a..allen@enron.com, legal <.hall@enron.com>,\r\n"
                                  "\tJane Doe <pst-test-2@aranetic.com>, Ken Lay <klay@enron.com>\r\n"
                                  "Cc: ann..lee@enron.com, Ken Lay <klay@enron.com>\r\n"
                                  "Subject: Memo\r\nDate: Mon, 14 May 2001 16:39:00 -0700 (PDT)\r\n"),
                   false);
    AttachedMessageNode(node).SetString(
        kPropTransportHeaders,
        QStringLiteral("From: ken@enron.com\r\nTo: b..baker@enron.com, counsel <.ward@enron.com>, Ann Lee <ann@enron.com>\r\n"
                       "Cc: Ann Lee <ann@enron.com>\r\nSubject: Forwarded memo\r\n"
                       "Date: Fri, 11 May 2001 09:12:00 -0700 (PDT)\r\n"),
        false);
    builder.AddNode(MessageNid(0), kFolder, node);
    builder.Build().WriteToFile(path);
    return path;
}

// Rows as the table holds them: names with blanks at their ends, one known
// by name only (which the transport headers give as an address), one whose
// name holds a line break and one of an address type neither internet nor
// Exchange; a sender without an address.
const std::vector<CTestRecipient> kStoredRows = {
    {QStringLiteral(" single PDF"), QStringLiteral("pdf@example.com"), 1},
    {QStringLiteral("bmoreagent@gmail.com "), QStringLiteral("bmoreagent@gmail.com"), 1},
    {QStringLiteral("nobody@yahoo.com"), QString(), 1},
    {QStringLiteral("Evil\r\nX-Injected: name"), QStringLiteral("evil@example.com"), 2},
    {QStringLiteral("Unknown"), QStringLiteral("Unknown"), 2, QStringLiteral("UNKNOWN")},
    {QStringLiteral("Hidden Reader"), QStringLiteral("hidden@example.com"), 3},
    {QStringLiteral("  Zoë Ünïcode, a name that takes two encoded words  "), QStringLiteral("zoe@example.com"), 3},
};

QString WriteStoredRowsStore(const QString& path)
{
    CStoreBuilder builder{CStoreBuilderOptions()};
    builder.AddNode(kRoot, kRoot, FolderNodeContent(QString()));
    builder.AddNode(kTop, kRoot, FolderNodeContent(QStringLiteral("Top of Personal Folders")));
    builder.AddNode(kFolder, kTop, FolderNodeContent(QStringLiteral("Inbox")));
    CTestMailItem memo = Memo(QStringLiteral("Rows"), kStoredRows);
    memo.senderName = QStringLiteral("Microsoft Outlook 2000");
    memo.senderAddress.clear();
    CNodeContent node = MailItemNodeContent(memo, false);
    node.SetString(kPropTransportHeaders,
                   QStringLiteral("To: nobody@yahoo.com\r\nSubject: Rows\r\nDate: Mon, 14 May 2001 16:39:00 -0700\r\n"),
                   false);
    builder.AddNode(MessageNid(0), kFolder, node);
    builder.Build().WriteToFile(path);
    return path;
}

// Rows as each reader below prints them.
QStringList Rows(const std::vector<CTestRecipient>& recipients, const QString& depth)
{
    QStringList rows;
    for (const CTestRecipient& recipient : recipients)
        rows << QStringLiteral("%1%2:%3<%4>").arg(depth).arg(recipient.type).arg(recipient.name, recipient.address);
    return rows;
}

// The memo's rows, then with withAttached those of its attached message
// (marked ">") and of the message attached to that one (">>").
QString ExpectedRows(bool withAttached)
{
    QStringList rows = Rows(kRecipients, QString());
    if (withAttached)
        rows << Rows(kForwardedRecipients, QStringLiteral(">")) << Rows(kOriginalRecipients, QStringLiteral(">>"));
    return rows.join(QLatin1Char('\n'));
}

QString Python(const char* script, const QStringList& args)
{
    return RunTool(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), QLatin1String(script)} + args);
}

class EngineRecipients : public ::testing::Test
{
protected:
    void SetUp() override { m_store = WriteMemoStore(m_dir.filePath(QStringLiteral("memo.pst"))); }

    // The one file a save of the store as type writes.
    QString Save(const QString& type, const QString& extension)
    {
        const QString out = m_dir.filePath(type);
        QDir().mkpath(out);
        const CDriverRun run = RunSaveStore({m_store, QStringLiteral("/"), out, QStringLiteral("--type"), type});
        EXPECT_EQ(run.exitCode, 0) << run.report.toStdString();
        const QStringList files = FilesBelow(out, extension);
        EXPECT_EQ(files.size(), 1) << run.report.toStdString();
        return files.value(0);
    }

    QTemporaryDir m_dir;
    QString m_store;
};

// Every row of the table, the attached messages' own tables too, a person
// in both To and Cc under both.
TEST_F(EngineRecipients, EveryRowReachesEveryOutputWithItsNameAddressAndType)
{
    const QString msg = Save(QStringLiteral("msg"), QStringLiteral(".msg"));
    ASSERT_FALSE(msg.isEmpty());
    EXPECT_EQ(Python(R"(
import sys, struct, olefile
ole = olefile.OleFileIO(sys.argv[1])
text = lambda n: ole.openstream(n).read().decode('utf-16-le') if ole.exists(n) else ''
def rows(message, depth):
    below = sorted({tuple(e[:len(message) + 1]) for e in ole.listdir() if e[:len(message)] == message and len(e) > len(message)})
    for r in ['/'.join(e) for e in below if e[-1].startswith('__recip_version1.0_#')]:
        props = ole.openstream(r + '/__properties_version1.0').read()
        kind = [v for t, _, v, _ in struct.iter_unpack('<IIII', props[8:]) if t == 0x0C150003]
        print('%s%s:%s<%s>' % ('>' * depth, kind[0] if kind else None, text(r + '/__substg1.0_3001001F'), text(r + '/__substg1.0_3003001F')))
    for a in [list(e) + ['__substg1.0_3701000D'] for e in below if e[-1].startswith('__attach_version1.0_#')]:
        if ole.exists('/'.join(a)):
            rows(a, depth + 1)
rows([], 0)
)",
                     {msg})
                  .toStdString(),
              ExpectedRows(true).toStdString());

    const QString pst = Save(QStringLiteral("pst"), QStringLiteral(".pst"));
    ASSERT_FALSE(pst.isEmpty());
    const QString target = m_dir.filePath(QStringLiteral("pff"));
    RunTool(QStringLiteral("pffexport"), {QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("all"),
                                          QStringLiteral("-t"), target, pst});
    QStringList recipientFiles = FilesBelow(target + QStringLiteral(".export"), QStringLiteral("Recipients.txt"));
    // Outermost first: an attached message's file lies below its message's.
    std::sort(recipientFiles.begin(), recipientFiles.end(),
              [](const QString& a, const QString& b) { return a.size() < b.size(); });
    ASSERT_EQ(recipientFiles.size(), 3);
    EXPECT_EQ(Python(R"(
import sys
kinds = {'To': 1, 'CC': 2, 'BCC': 3}
for depth, path in enumerate(sys.argv[1:]):
    rows, row = [], {}
    for line in open(path, encoding='utf-8').read().splitlines() + ['']:
        if ':' in line:
            key, value = line.split(':', 1)
            row[key.strip()] = value.strip()
        elif row:
            rows.append(row)
            row = {}
    for r in rows:
        print('%s%s:%s<%s>' % ('>' * depth, kinds.get(r.get('Recipient type')), r.get('Display name'), r.get('Email address')))
)",
                     recipientFiles)
                  .toStdString(),
              ExpectedRows(true).toStdString());

    // The text file's header block, read as a message's; the MHT's own
    // header fields.
    const char* fieldsScript = R"(
import sys, email, email.policy
m = email.message_from_bytes(open(sys.argv[1], 'rb').read(), policy=email.policy.default)
for kind, field in ((1, 'To'), (2, 'Cc'), (3, 'Bcc')):
    for a in m[field].addresses if m[field] else ():
        print('%d:%s<%s>' % (kind, a.display_name, a.addr_spec))
)";
    const QString txt = Save(QStringLiteral("txt"), QStringLiteral(".txt"));
    ASSERT_FALSE(txt.isEmpty());
    EXPECT_EQ(Python(fieldsScript, {txt}).toStdString(), ExpectedRows(false).toStdString());
    const QString mht = Save(QStringLiteral("mhtml"), QStringLiteral(".mht"));
    ASSERT_FALSE(mht.isEmpty());
    EXPECT_EQ(Python(fieldsScript, {mht}).toStdString(), ExpectedRows(false).toStdString());
}

// Every row keeps its name, address and address type as the table holds
// them in MSG and PST; the readable texts name people without an address by
// name and Bcc rows too (the MHT and the PDF printed from it as well), and
// no name's line break starts a line of the text file's header; the EML
// lists the name-only row once.
TEST_F(EngineRecipients, RowsKeepTheirTextsAndEveryTypeNamesThem)
{
    m_store = WriteStoredRowsStore(m_dir.filePath(QStringLiteral("rows.pst")));
    const QString msg = Save(QStringLiteral("msg"), QStringLiteral(".msg"));
    ASSERT_FALSE(msg.isEmpty());
    const std::string rows = "1:' single PDF'<SMTP:pdf@example.com:pdf@example.com>\n"
                             "1:'bmoreagent@gmail.com '<SMTP:bmoreagent@gmail.com:bmoreagent@gmail.com>\n"
                             "1:'nobody@yahoo.com'<SMTP::>\n"
                             "2:'Evil\\r\\nX-Injected: name'<SMTP:evil@example.com:evil@example.com>\n"
                             "2:'Unknown'<UNKNOWN:Unknown:>\n"
                             "3:'Hidden Reader'<SMTP:hidden@example.com:hidden@example.com>\n"
                             "3:'  Zoë Ünïcode, a name that takes two encoded words  '<SMTP:zoe@example.com:zoe@example.com>";
    EXPECT_EQ(Python(R"(
import sys, struct, olefile
ole = olefile.OleFileIO(sys.argv[1])
text = lambda n: ole.openstream(n).read().decode('utf-16-le') if ole.exists(n) else ''
for r in sorted({e[0] for e in ole.listdir() if e[0].startswith('__recip_version1.0_#')}):
    props = ole.openstream(r + '/__properties_version1.0').read()
    kind = [v for t, _, v, _ in struct.iter_unpack('<IIII', props[8:]) if t == 0x0C150003]
    print('%s:%r<%s:%s:%s>' % (kind[0], text(r + '/__substg1.0_3001001F'), text(r + '/__substg1.0_3002001F'),
                              text(r + '/__substg1.0_3003001F'), text(r + '/__substg1.0_39FE001F')))
)",
                     {msg})
                  .toStdString(),
              rows);

    const QString pst = Save(QStringLiteral("pst"), QStringLiteral(".pst"));
    ASSERT_FALSE(pst.isEmpty());
    const QString target = m_dir.filePath(QStringLiteral("pff"));
    RunTool(QStringLiteral("pffexport"), {QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("all"),
                                          QStringLiteral("-t"), target, pst});
    const QStringList recipientFiles = FilesBelow(target + QStringLiteral(".export"), QStringLiteral("Recipients.txt"));
    ASSERT_EQ(recipientFiles.size(), 1);
    // Values as pffexport writes them: after the tabs, to the end of the
    // line; a line that is no field goes on the value before it.
    EXPECT_EQ(Python(R"(
import sys
keys = ('Display name', 'Email address', 'Address type', 'Recipient type')
kinds = {'To': 1, 'CC': 2, 'BCC': 3}
rows, row, key = [], {}, None
for line in open(sys.argv[1], encoding='utf-8', newline='').read().split('\n') + ['']:
    field = line.split(':', 1)[0]
    if field in keys:
        key = field
        row[key] = line.split(':', 1)[1].lstrip('\t')
    elif line and key:
        row[key] += '\n' + line
    elif row:
        rows.append(row)
        row, key = {}, None
for r in rows:
    print('%s:%r<%s:%s>' % (kinds.get(r.get('Recipient type')), r.get('Display name'), r.get('Address type'), r.get('Email address')))
)",
                     recipientFiles)
                  .toStdString(),
              "1:' single PDF'<SMTP:pdf@example.com>\n"
              "1:'bmoreagent@gmail.com '<SMTP:bmoreagent@gmail.com>\n"
              "1:'nobody@yahoo.com'<SMTP:>\n"
              "2:'Evil\\r\\nX-Injected: name'<SMTP:evil@example.com>\n"
              "2:'Unknown'<UNKNOWN:Unknown>\n"
              "3:'Hidden Reader'<SMTP:hidden@example.com>\n"
              "3:'  Zoë Ünïcode, a name that takes two encoded words  '<SMTP:zoe@example.com>");

    // The address fields of the text file's header block and of the HTML
    // page's header table, as they stand.
    const std::string fields = "From: Microsoft Outlook 2000\n"
                               "To: \" single PDF\" <pdf@example.com>, \"bmoreagent@gmail.com \" <bmoreagent@gmail.com>, "
                               "nobody@yahoo.com\n"
                               "Cc: \"Evil, X-Injected: name\" <evil@example.com>, Unknown\n"
                               "Bcc: Hidden Reader <hidden@example.com>, "
                               "\"  Zoë Ünïcode, a name that takes two encoded words  \" <zoe@example.com>";
    const QString txt = Save(QStringLiteral("txt"), QStringLiteral(".txt"));
    ASSERT_FALSE(txt.isEmpty());
    EXPECT_EQ(Python(R"(
import sys
head = open(sys.argv[1], encoding='utf-8', newline='').read().split('\r\n\r\n', 1)[0].split('\r\n')
print('\n'.join(line for line in head if line.split(':', 1)[0] in ('From', 'To', 'Cc', 'Bcc', 'X-Injected')))
)",
                     {txt})
                  .toStdString(),
              fields);
    const QString html = Save(QStringLiteral("html"), QStringLiteral(".html"));
    ASSERT_FALSE(html.isEmpty());
    EXPECT_EQ(Python(R"(
import sys, html.parser
class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.cells, self.where = [], None
    def handle_starttag(self, tag, attrs):
        self.where = tag
        if tag in ('th', 'td'):
            self.cells.append('')
    def handle_endtag(self, tag):
        self.where = None
    def handle_data(self, data):
        if self.where in ('th', 'td'):
            self.cells[-1] += data
page = Page()
page.feed(open(sys.argv[1], encoding='utf-8', newline='').read())
for label, value in zip(page.cells[0::2], page.cells[1::2]):
    if label in ('From:', 'To:', 'Cc:', 'Bcc:'):
        print(label, value.replace('\r\n', ', '))
)",
                     {html})
                  .toStdString(),
              fields);

    // The MHT's own fields name the Bcc row too and every name whole, its
    // blanks, its other letters and its line break inside its quotes or
    // encoded words, the header all ASCII. The line break is read by the
    // older parser: the newer refuses one in a name.
    const QString mht = Save(QStringLiteral("mhtml"), QStringLiteral(".mht"));
    ASSERT_FALSE(mht.isEmpty());
    EXPECT_EQ(Python(R"(
import sys, email, email.header, email.policy
data = open(sys.argv[1], 'rb').read()
m = email.message_from_bytes(data)
print('Cc: %r' % str(email.header.make_header(email.header.decode_header(m['Cc']))))
m = email.message_from_bytes(data, policy=email.policy.default)
for field in ('To', 'Bcc'):
    for group in m[field].groups:
        if group.display_name is None:
            for a in group.addresses:
                print('%s: %r<%s>' % (field, a.display_name, a.addr_spec))
        else:
            print('%s: %r: ;' % (field, group.display_name))
    print(field, 'defects:', len(m[field].defects))
print('header in ASCII:', data.split(b'\r\n\r\n', 1)[0].isascii())
)",
                     {mht})
                  .toStdString(),
              "Cc: 'Evil\\r\\nX-Injected: name <evil@example.com>, Unknown: ;'\n"
              "To: ' single PDF'<pdf@example.com>\n"
              "To: 'bmoreagent@gmail.com '<bmoreagent@gmail.com>\n"
              "To: 'nobody@yahoo.com': ;\n"
              "To defects: 0\n"
              "Bcc: 'Hidden Reader'<hidden@example.com>\n"
              "Bcc: '  Zoë Ünïcode, a name that takes two encoded words  '<zoe@example.com>\n"
              "Bcc defects: 0\n"
              "header in ASCII: True");

    // The printed page names the Bcc row as the HTML page does.
    const QString pdf = Save(QStringLiteral("pdf"), QStringLiteral(".pdf"));
    ASSERT_FALSE(pdf.isEmpty());
    const QString printed = RunTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    EXPECT_TRUE(printed.contains(QRegularExpression(QStringLiteral("Bcc:\\s+Hidden Reader <hidden@example.com>"))))
        << printed.toStdString();

    // The composed message: the row known by name only is the transport
    // headers' address, listed once.
    const QString eml = Save(QStringLiteral("eml"), QStringLiteral(".eml"));
    ASSERT_FALSE(eml.isEmpty());
    EXPECT_EQ(Python(R"(
import sys, email, email.policy
m = email.message_from_bytes(open(sys.argv[1], 'rb').read(), policy=email.policy.default)
print(str(m['To']).count('nobody@yahoo.com'))
)",
                     {eml})
                  .toStdString(),
              "1");
}

} // namespace
