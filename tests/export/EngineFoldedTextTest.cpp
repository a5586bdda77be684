// Subjects, sender names and attachment names in scripts whose encoded words
// the composed EML folds, one ending in base64 padding before the next (a
// MIME parser that joins such words loses what follows), saved through the
// conversion engine to every type that takes its texts from the EML: each
// comes whole, as the store holds it, when read back by readers we did not
// write (olefile, readpst, Python's email and html.parser).
#include "SaveStoreDriver.h"

#include "MailStoreWriter.h"
#include "StoreBuilder.h"
#include "TestMailItem.h"
#include "TestMessage.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Four texts of one script for one stored message: its subject, its sender's name, the name of its
// file attachment and the subject of the message attached to it. Expected turns them into lines
// labelled "subject:", "sender:", "attachment:" and "attached:".
struct ScriptTexts
{
    QString subject;
    QString sender;
    QString attachment;
    QString attachedSubject;
};

// Six scripts, one message each. Every save below must yield exactly kTexts.size() files (one PST
// excepted), so adding an entry adds one file of each type and one block of lines to each expected
// list.
const std::vector<ScriptTexts> kTexts = {
    {QStringLiteral("Hebrew שלחתי לך את מסמכי הפגישה"), QStringLiteral("דוד כהן מחלקת הכספים והחשבונות הראשית"),
     QStringLiteral("מסמכי הפגישה של ועדת הכספים השנתית.txt"), QStringLiteral("הפגישה של מחר בבוקר עם כל הצוות")},
    {QStringLiteral("مرحبا بكم في اجتماع مجلس الإدارة السنوي لمناقشة الميزانية"),
     QStringLiteral("محمد عبد الله مدير قسم المالية والمحاسبة"), QStringLiteral("تقرير الميزانية السنوية للشركة القابضة.txt"),
     QStringLiteral("جدول أعمال الاجتماع القادم لمجلس الإدارة")},
    {QStringLiteral("कृपया संलग्न दस्तावेज़ों की समीक्षा करें और कल तक जवाब दें"),
     QStringLiteral("राजेश कुमार शर्मा वित्त विभाग प्रमुख"), QStringLiteral("वार्षिक बजट रिपोर्ट और लेखा परीक्षा.txt"),
     QStringLiteral("अगली बैठक का कार्यक्रम और एजेंडा")},
    {QStringLiteral("会議の議事録を添付しました ご確認ください 明日までに返信をお願いします 宜しくお願い致します"),
     QStringLiteral("山田太郎 経理部 部長 東京本社 第一営業所"), QStringLiteral("年次予算報告書 最終版 経理部 提出用.txt"),
     QStringLiteral("次回の会議 日程 調整 について ご相談")},
    {QStringLiteral("회의록을 첨부했습니다 확인해 주시고 내일까지 답장 부탁드립니다 감사합니다"),
     QStringLiteral("김철수 재무팀 팀장 서울 본사 경영지원실"), QStringLiteral("연간 예산 보고서 최종본 재무팀 제출용.txt"),
     QStringLiteral("다음 회의 일정 조정 관련 문의 드립니다")},
    {QStringLiteral("Ежеквартальный отчёт о продажах за третий квартал и планы на следующий год"),
     QStringLiteral("Иван Петрович Сидоров финансовый директор"), QStringLiteral("Годовой бюджетный отчёт окончательная версия.txt"),
     QStringLiteral("Повестка дня следующего заседания правления")},
};

// Builds a Unicode-layout store with an Inbox under the IPM subtree and one message per kTexts
// entry. Each message carries a plain file attachment and an embedded message, both named from the
// entry. The written file is the input of every save in the test.
void WriteStore(const QString& path)
{
    CStoreBuilderOptions options;
    // The layout decides what builder.IsAnsi() reports below, which MailItemNodeContent takes when
    // it stores each item's texts.
    options.layout = StoreLayout::Unicode;
    CStoreBuilder builder(options);
    CMailStoreWriter writer(builder, QStringLiteral("Scripts"));
    const uint32_t folder = writer.AddFolder(kMailIpmSubtreeNid, QStringLiteral("Inbox"));
    for (const ScriptTexts& texts : kTexts) {
        CTestMailItem item;
        item.subject = texts.subject;
        item.senderName = texts.sender;
        item.senderAddress = QStringLiteral("sender@example.org");
        item.body = QStringLiteral("body");
        item.deliveryTime = FileTimeOfUtc(2024, 3, 5, 6, 7, 8);
        item.recipients.push_back({QStringLiteral("Bob"), QStringLiteral("bob@example.org"), 1});
        CTestAttachment file;
        file.name = texts.attachment;
        file.data = "bytes";
        file.method = 1u;
        CTestMailItem attached;
        attached.subject = texts.attachedSubject;
        attached.body = QStringLiteral("attached");
        attached.deliveryTime = item.deliveryTime;
        // File first, embedded message second; order does not matter to the checks, since every
        // script prints sorted(out) and Expected sorts too.
        item.attachments = {file, EmbeddedMessage(QStringLiteral("attached"), attached)};
        writer.AddMessage(folder, MailItemNodeContent(item, builder.IsAnsi()));
    }
    writer.Finish();
    // ASSERT_TRUE in a void helper returns only from WriteStore, so SetUp goes on after a failed
    // write; the failure is still recorded and the saves then report it.
    ASSERT_TRUE(builder.Build().WriteToFile(path));
}

// The script is passed after -c, so the paths that follow reach it as sys.argv[1:].
QString Python(const QString& script, const QStringList& args)
{
    return RunTool(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args);
}

// One line per text the reader found ("subject:", "sender:", "attachment:",
// "attached:"), in order.
QString Expected(bool withSender, bool withAttachments)
{
    QStringList lines;
    for (const ScriptTexts& texts : kTexts) {
        lines << QStringLiteral("subject:") + texts.subject;
        if (withSender)
            lines << QStringLiteral("sender:") + texts.sender;
        if (withAttachments)
            lines << QStringLiteral("attachment:") + texts.attachment << QStringLiteral("attached:") + texts.attachedSubject;
    }
    // Sorting matches the scripts' sorted(). All texts are in the Basic Multilingual Plane, so
    // UTF-16 order equals Python's code-point order. With both flags set, each entry gives four
    // lines, 24 in all, ordered "attached:" before "attachment:" ('d' < 'm'), then "sender:", then
    // "subject:".
    lines.sort();
    return lines.join(QLatin1Char('\n'));
}

// Reads the top-level subject and sender-name streams. A top-level attachment storage with an
// embedded-message substorage counts as "attached:", read from its inner subject; any other counts
// as "attachment:", read from its long file name. A missing stream leaves the label bare, so a
// lost value fails the comparison instead of raising.
const char* kMsgScript = R"(
import sys, olefile
out = []
for path in sys.argv[1:]:
    ole = olefile.OleFileIO(path)
    text = lambda n: ole.openstream(n).read().decode('utf-16-le') if ole.exists(n) else ''
    out += ['subject:' + text('__substg1.0_0037001F'), 'sender:' + text('__substg1.0_0C1A001F')]
    for entry in ole.listdir(storages=True, streams=False):
        if len(entry) == 1 and entry[0].startswith('__attach_version1.0_#'):
            a = entry[0]
            if ole.exists(a + '/__substg1.0_3701000D'):
                out.append('attached:' + text(a + '/__substg1.0_3701000D/__substg1.0_0037001F'))
            else:
                out.append('attachment:' + text(a + '/__substg1.0_3707001F'))
print('\n'.join(sorted(out)))
)";

// Header texts decoded word by word (Python's address parser keeps the
// blanks between encoded words, which the standard drops).
const char* kHeaderText = R"(
import sys, os, glob, email, email.header, email.policy
def text(value):
    return str(email.header.make_header(email.header.decode_header(value))) if value else ''
def name(value):
    n = text(value).rsplit(' <', 1)[0]
    return n[1:-1] if n[:1] == '"' == n[-1:] else n
)";

// readpst's messages (pffexport drops the first character of a subject that
// does not start in ASCII); it writes an attached message's header block
// after a line of its own that begins with ">From ".
const char* kPstScript = R"(
out = []
for path in glob.glob(os.path.join(sys.argv[1], '**', '*.eml'), recursive=True):
    raw = open(path, 'rb').read()
    m = email.message_from_bytes(raw)
    out += ['subject:' + text(m['Subject']), 'sender:' + name(m['From'])]
    for part in email.message_from_bytes(raw, policy=email.policy.default).walk():
        if part.get_content_type() == 'message/rfc822':
            inner = part.get_payload(0).as_string().lstrip('\n')
            if inner.startswith('>From '):
                inner = inner.split('\n', 1)[1]
            out.append('attached:' + text(email.message_from_string(inner)['Subject']))
        elif part.get_filename():
            out.append('attachment:' + part.get_filename())
print('\n'.join(sorted(out)))
)";

// The text file's header block read as a message's.
const char* kTxtScript = R"(
import sys, email, email.policy
out = []
for path in sys.argv[1:]:
    m = email.message_from_bytes(open(path, 'rb').read(), policy=email.policy.default)
    out += ['subject:' + str(m['Subject']), 'sender:' + m['From'].addresses[0].display_name]
print('\n'.join(sorted(out)))
)";

const char* kHtmlScript = R"(
import sys, html.parser
class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.cells, self.title, self.where = [], '', None
    def handle_starttag(self, tag, attrs):
        self.where = tag
        if tag in ('th', 'td'):
            self.cells.append('')
    def handle_endtag(self, tag):
        self.where = None
    def handle_data(self, data):
        if self.where == 'title':
            self.title += data
        elif self.where in ('th', 'td'):
            self.cells[-1] += data
out = []
for path in sys.argv[1:]:
    page = Page()
    page.feed(open(path, encoding='utf-8').read())
    rows = dict(zip(page.cells[0::2], page.cells[1::2]))
    out += ['subject:' + page.title, 'subject:' + rows['Subject:']]
print('\n'.join(sorted(out)))
)";

const char* kMhtScript = R"(
out = []
for path in sys.argv[1:]:
    raw = open(path, 'rb').read()
    m = email.message_from_bytes(raw)
    out += ['subject:' + text(m['Subject']), 'sender:' + name(m['From'])]
    for part in email.message_from_bytes(raw, policy=email.policy.default).iter_parts():
        for inner in part.walk():
            if inner.get_content_type() == 'message/rfc822':
                out.append('attached:' + text(inner.get_payload(0)['Subject']))
            elif inner.get_filename():
                out.append('attachment:' + inner.get_filename())
print('\n'.join(sorted(out)))
)";

// The EML the engine works from folds every subject into words that
// GMime 3.2 decodes short, or the test shows nothing.
const char* kEmlScript = R"(
import sys, re
folds = 0
for path in sys.argv[1:]:
    head = open(path, 'rb').read().split(b'\r\n\r\n', 1)[0]
    subject = re.search(rb'^Subject:(.*?)\r\n(?! )', head + b'\r\n', re.M | re.S).group(1)
    folds += bool(re.search(rb'=\?[^?]+\?[bB]\?[^?]*=\?=\s+=\?', subject))
print(folds)
)";

// Each test gets its own temporary folder holding the store and one subfolder per saved type.
class EngineFoldedText : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_store = m_dir.filePath(QStringLiteral("scripts.pst"));
        // The store is written before any save, so every type reads the same store.
        WriteStore(m_store);
    }

    // The files a save of the store as type writes, by their suffix.
    QStringList Save(const QString& type, const QString& suffix)
    {
        const QString out = m_dir.filePath(type);
        QDir().mkpath(out);
        const CDriverRun run = RunSaveStore({m_store, QStringLiteral("/"), out, QStringLiteral("--type"), type});
        // EXPECT, not ASSERT: a failed run still returns whatever files exist, and the caller's
        // count check stops the test.
        EXPECT_EQ(run.exitCode, 0) << run.report.toStdString();
        return FilesBelow(out, suffix);
    }

    QTemporaryDir m_dir;
    QString m_store;
};

TEST_F(EngineFoldedText, SubjectsSendersAndAttachmentNamesComeWholeInEveryScript)
{
    // The EML check comes first. kEmlScript counts files whose Subject has a base64 encoded word
    // followed by another. Requiring that count to equal the number of entries proves every
    // subject is folded that way; without it the other checks would test nothing.
    const QStringList emls = Save(QStringLiteral("eml"), QStringLiteral(".eml"));
    ASSERT_EQ(emls.size(), static_cast<qsizetype>(kTexts.size()));
    EXPECT_EQ(Python(QLatin1String(kEmlScript), emls).toInt(), static_cast<int>(kTexts.size()));

    const QStringList msgs = Save(QStringLiteral("msg"), QStringLiteral(".msg"));
    ASSERT_EQ(msgs.size(), static_cast<qsizetype>(kTexts.size()));
    EXPECT_EQ(Python(QLatin1String(kMsgScript), msgs).toStdString(), Expected(true, true).toStdString());

    // The PST save writes one store file, not one file per message.
    const QStringList psts = Save(QStringLiteral("pst"), QStringLiteral(".pst"));
    ASSERT_EQ(psts.size(), 1);
    const QString target = m_dir.filePath(QStringLiteral("readpst"));
    QDir().mkpath(target);
    // readpst's exit status is not checked. A failure leaves target empty, and the comparison
    // below shows it as missing lines.
    RunTool(QStringLiteral("readpst"), {QStringLiteral("-q"), QStringLiteral("-e"), QStringLiteral("-o"), target,
                                        psts.value(0)});
    // kHeaderText goes first so kPstScript can call its text() and name() helpers.
    EXPECT_EQ(Python(QLatin1String(kHeaderText) + QLatin1String(kPstScript), {target}).toStdString(),
              Expected(true, true).toStdString());

    const QStringList txts = Save(QStringLiteral("txt"), QStringLiteral(".txt"));
    ASSERT_EQ(txts.size(), static_cast<qsizetype>(kTexts.size()));
    // The text file's header block holds the subject and sender but no attachment lines, hence
    // Expected(true, false).
    EXPECT_EQ(Python(QLatin1String(kTxtScript), txts).toStdString(), Expected(true, false).toStdString());

    // The page's title and its Subject row.
    const QStringList pages = Save(QStringLiteral("html"), QStringLiteral(".html"));
    ASSERT_EQ(pages.size(), static_cast<qsizetype>(kTexts.size()));
    // Six subject lines, doubled to twelve and sorted, put each subject twice in a row: once from
    // the page title and once from the Subject row.
    QStringList twice = Expected(false, false).split(QLatin1Char('\n'));
    twice += twice;
    twice.sort();
    EXPECT_EQ(Python(QLatin1String(kHtmlScript), pages).toStdString(), twice.join(QLatin1Char('\n')).toStdString());

    // The type is named "mhtml", but its files end in ".mht".
    const QStringList mhts = Save(QStringLiteral("mhtml"), QStringLiteral(".mht"));
    ASSERT_EQ(mhts.size(), static_cast<qsizetype>(kTexts.size()));
    EXPECT_EQ(Python(QLatin1String(kHeaderText) + QLatin1String(kMhtScript), mhts).toStdString(),
              Expected(true, true).toStdString());
}

} // namespace
