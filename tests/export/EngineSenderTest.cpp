// The sender in the header of every type the conversion engine writes one
// for, read by readers we did not write: Python's email package for the
// MHT's own From field, its HTML parser for the HTML page's header table,
// unrtf for RTF and DOC, poppler's pdftotext for the PDF, the text file's
// lines as they stand. Senders as old mail systems stored them: addresses a
// MIME parser refuses (two dots in a row, a leading dot), none at all, an
// X.500 path, a name alone, 8-bit names (in a Unicode store and in an ANSI
// one in its code page), a quoted local part; a name with markup must stay
// text. Where the composed EML's From gives no one, the line shows the
// sender the store holds; where it does, the line is the EML's.
#include "SaveStoreDriver.h"

#include "MailStoreWriter.h"
#include "StoreBuilder.h"
#include "TestMailItem.h"
#include "TestMessage.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct SenderCase
{
    const char* subject;
    const char* name;
    const char* address;
    const char* transportHeaders;  // "" for none
    uint32_t codePage;             // of the item's 8-bit texts in an ANSI store; 0 Windows-1252
    // The From line's text in the text types; "" for no line.
    const char* shown;
    // The MHT's From field as Python's email reads it: "name<address>", a
    // name alone as "name: ;"; "" for no field.
    const char* read;
};

const SenderCase kCases[] = {
    {"Two dots", "v..porter@enron.com", "v..porter@enron.com", "From: v..porter@enron.com\r\n", 0,
     R"("v..porter@enron.com" <v..porter@enron.com>)", "v..porter@enron.com<v..porter@enron.com>"},
    {"Two dots and a name", "Legal, JR", "jr..legal@enron.com", "", 0, R"("Legal, JR" <jr..legal@enron.com>)",
     "Legal, JR<jr..legal@enron.com>"},
    {"Leading dot", "legal", ".hall@enron.com", "", 0, "legal <.hall@enron.com>", "legal<.hall@enron.com>"},
    {"No at sign", "Porter", "vporter", "", 0, "Porter", "Porter: ;"},
    {"X.500 path", "Hall, Jeff", "/O=ENRON/OU=NA/CN=RECIPIENTS/CN=JHALL", "", 0, "Hall, Jeff", "Hall, Jeff: ;"},
    {"X.500 path and headers", "Hall, Jeff", "/O=ENRON/OU=NA/CN=RECIPIENTS/CN=JHALL",
     "From: jeff..hall@enron.com\r\n", 0, "jeff..hall@enron.com", "<jeff..hall@enron.com>"},
    {"Name only", "legal", "", "", 0, "legal", "legal: ;"},
    {"Eight-bit name", "Zoë Ünïcode", "zoe..u@example.com", "", 0, "Zoë Ünïcode <zoe..u@example.com>",
     "Zoë Ünïcode<zoe..u@example.com>"},
    {"Code page name", "Пётр Иванов", "p..ivanov@example.ru", "", 1251, "Пётр Иванов <p..ivanov@example.ru>",
     "Пётр Иванов<p..ivanov@example.ru>"},
    {"Quoted local part", "", R"("john smith"@example.com)", "", 0, R"("john smith"@example.com)",
     R"("john smith"@example.com: ;)"},
    {"Markup in the name", "Ann & Bob <script>", "ann..bob@example.com", "", 0,
     R"("Ann & Bob <script>" <ann..bob@example.com>)", "Ann & Bob <script><ann..bob@example.com>"},
    {"Well formed", "Ann Lee", "ann@example.com", "", 0, "Ann Lee <ann@example.com>", "Ann Lee<ann@example.com>"},
    // A "/" in a name is no X.500 path: the address stays.
    {"Slash in the name", "Sales/Marketing", "sales@example.com", "", 0, "Sales/Marketing <sales@example.com>",
     "Sales/Marketing<sales@example.com>"},
    {"No sender", "", "", "", 0, "", ""},
};

void WriteStore(const QString& path, StoreLayout layout)
{
    CStoreBuilderOptions options;
    options.layout = layout;
    CStoreBuilder builder(options);
    CMailStoreWriter writer(builder, QStringLiteral("Senders"));
    const uint32_t folder = writer.AddFolder(kMailIpmSubtreeNid, QStringLiteral("Inbox"));
    for (const SenderCase& c : kCases) {
        CTestMailItem item;
        item.subject = QString::fromUtf8(c.subject);
        item.senderName = QString::fromUtf8(c.name);
        item.senderAddress = QString::fromUtf8(c.address);
        item.transportHeaders = c.transportHeaders;
        item.codePage = c.codePage;
        item.body = QStringLiteral("body");
        item.deliveryTime = FileTimeOfUtc(2001, 5, 14, 16, 39, 0);
        item.recipients = {{QStringLiteral("Ken Lay"), QStringLiteral("klay@enron.com"), 1}};
        writer.AddMessage(folder, MailItemNodeContent(item, builder.IsAnsi()));
    }
    writer.Finish();
    ASSERT_TRUE(builder.Build().WriteToFile(path));
}

// Prints "subject|from" for each file, sorted; from as the text types show
// it, or as the MHT's field reads. A header field of the MHT with a byte
// beyond ASCII is printed as a fault of its own.
const char* kReader = R"(
import email, email.policy, html, html.parser, re, subprocess, sys, unicodedata

class Cells(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.cells, self.open = [], False
    def handle_starttag(self, tag, attrs):
        if tag in ('th', 'td'):
            self.cells.append('')
            self.open = True
    def handle_endtag(self, tag):
        if tag in ('th', 'td'):
            self.open = False
    def handle_data(self, data):
        if self.open:
            self.cells[-1] += data

def header_lines(kind, path):
    if kind == 'txt':
        return open(path, encoding='utf-8', newline='').read().split('\r\n\r\n', 1)[0].split('\r\n')
    if kind == 'pdf':
        out = subprocess.run(['pdftotext', '-layout', path, '-'], capture_output=True, check=True)
        # Its fonts join letters such as "ff" into one ligature.
        text = unicodedata.normalize('NFKC', out.stdout.decode('utf-8'))
        return [re.sub(r'^\s*(\w+:)\s+', r'\1 ', line).rstrip() for line in text.splitlines()]
    if kind == 'rtf':
        # Its text mode drops \u characters; its HTML mode keeps them.
        out = subprocess.run(['unrtf', '--html', path], capture_output=True, check=True).stdout.decode('latin-1')
        body = re.sub(r'(?s).*<body>', '', out)
        text = re.sub(r'<[^>]*>', '', re.sub(r'<br\s*/?>', '\n', body))
        return [html.unescape(line).strip() for line in text.splitlines()]
    page = Cells()
    page.feed(open(path, encoding='utf-8').read())
    return [label + ' ' + value for label, value in zip(page.cells[0::2], page.cells[1::2])]

def field(lines, name):
    for line in lines:
        if line.startswith(name + ': '):
            return line[len(name) + 2:]
    return ''

kind, out = sys.argv[1], []
for path in sys.argv[2:]:
    if kind == 'mht':
        raw = open(path, 'rb').read()
        head = raw.split(b'\r\n\r\n', 1)[0]
        if not head.isascii():
            out.append('header not ASCII: ' + path)
        m = email.message_from_bytes(raw, policy=email.policy.default)
        sender = []
        for group in m['From'].groups if m['From'] else ():
            if group.display_name is None:
                sender += ['%s<%s>' % (a.display_name, a.addr_spec) for a in group.addresses]
            else:
                sender.append('%s: ;' % group.display_name)
        out.append('%s|%s' % (m['Subject'], ', '.join(sender)))
    else:
        lines = header_lines(kind, path)
        out.append('%s|%s' % (field(lines, 'Subject'), field(lines, 'From')))
print('\n'.join(sorted(out)))
)";

struct SavedType
{
    const char* type;       // save_store's --type
    const char* extension;  // of the files it writes
    const char* reader;     // kReader's kind
};

void PrintTo(const SavedType& saved, std::ostream* out)
{
    *out << saved.type;
}

class EngineSender : public ::testing::TestWithParam<SavedType>
{
};

TEST_P(EngineSender, FromLineShowsTheStoresSenderWhereTheEmlGivesNone)
{
    const SavedType saved = GetParam();
    QStringList expected;
    for (const SenderCase& c : kCases)
        expected.append(QString::fromUtf8(c.subject) + QLatin1Char('|')
                        + QString::fromUtf8(QByteArrayView(saved.reader) == "mht" ? c.read : c.shown));
    expected.sort();
    for (const StoreLayout layout : {StoreLayout::Unicode, StoreLayout::Ansi}) {
        SCOPED_TRACE(layout == StoreLayout::Ansi ? "ANSI store" : "Unicode store");
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString store = dir.filePath(QStringLiteral("senders.pst"));
        WriteStore(store, layout);
        const QString out = dir.filePath(QStringLiteral("out"));
        QDir().mkpath(out);
        const CDriverRun run =
            RunSaveStore({store, QStringLiteral("/"), out, QStringLiteral("--type"), QLatin1String(saved.type)});
        ASSERT_EQ(run.exitCode, 0) << run.report.toStdString();
        const QStringList files = FilesBelow(out, QLatin1String(saved.extension));
        ASSERT_EQ(files.size(), static_cast<qsizetype>(std::size(kCases))) << run.report.toStdString();
        EXPECT_EQ(RunTool(QStringLiteral("/usr/bin/python3"),
                          QStringList{QStringLiteral("-c"), QLatin1String(kReader), QLatin1String(saved.reader)} + files)
                      .toStdString(),
                  expected.join(QLatin1Char('\n')).toStdString());
    }
}

INSTANTIATE_TEST_SUITE_P(HeaderTypes, EngineSender,
                         ::testing::Values(SavedType{"txt", ".txt", "txt"}, SavedType{"html", ".html", "html"},
                                           SavedType{"mhtml", ".mht", "mht"}, SavedType{"rtf", ".rtf", "rtf"},
                                           SavedType{"doc", ".doc", "rtf"}, SavedType{"pdf", ".pdf", "pdf"}),
                         [](const ::testing::TestParamInfo<SavedType>& info) { return std::string(info.param.type); });

} // namespace
