// The MHT's own header block, as Python's email package reads the files a
// save of a folder wrote through the conversion engine: a field stands there
// only with a value, so a mail without Cc or Bcc, without recipients, without
// a subject or without a sender has no empty line in their place.
#include "SaveStoreDriver.h"

#include "MailStoreWriter.h"
#include "StoreBuilder.h"
#include "TestMailItem.h"
#include "TestMessage.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct MhtCase
{
    QString subject;
    QString sender;
    std::vector<CTestRecipient> recipients;
    // What the reader finds: "subject|sender fields empty:names".
    const char* expected;
};

// The third value picks the recipient's field, as the expected lines show: kTo gives a To field,
// kCc a Cc field, kBcc a Bcc field.
const CTestRecipient kTo{QStringLiteral("Bob"), QStringLiteral("bob@example.org"), 1};
const CTestRecipient kCc{QStringLiteral("Carol"), QStringLiteral("carol@example.org"), 2};
const CTestRecipient kBcc{QStringLiteral("Dan"), QStringLiteral("dan@example.org"), 3};

// Each expected line ends in "empty:" with nothing after, so no case may leave a blank header
// behind. A missing value drops its field. The empty subject gives "|Nameless From,To,Date" (no
// Subject), and the empty sender gives "No sender| To,..." (no From, hence the blank before the
// field list).
const std::vector<MhtCase> kCases = {
    {QStringLiteral("To only"), QStringLiteral("Ann"), {kTo}, "To only|Ann From,To,Subject,Date empty:"},
    {QStringLiteral("To and Cc"), QStringLiteral("Ann"), {kTo, kCc}, "To and Cc|Ann From,To,Cc,Subject,Date empty:"},
    {QStringLiteral("Every field"), QStringLiteral("Ann"), {kTo, kCc, kBcc},
     "Every field|Ann From,To,Cc,Bcc,Subject,Date empty:"},
    {QStringLiteral("Cc only"), QStringLiteral("Ann"), {kCc}, "Cc only|Ann From,Cc,Subject,Date empty:"},
    {QStringLiteral("No recipients"), QStringLiteral("Ann"), {}, "No recipients|Ann From,Subject,Date empty:"},
    {QString(), QStringLiteral("Nameless"), {kTo}, "|Nameless From,To,Date empty:"},
    {QStringLiteral("No sender"), QString(), {kTo}, "No sender| To,Subject,Date empty:"},
};

// Builds a Unicode-layout store with a single Inbox folder holding one message per case. Every
// message shares one delivery time, so each expected line lists Date.
void WriteStore(const QString& path)
{
    CStoreBuilderOptions options;
    options.layout = StoreLayout::Unicode;
    CStoreBuilder builder(options);
    CMailStoreWriter writer(builder, QStringLiteral("Headers"));
    const uint32_t folder = writer.AddFolder(kMailIpmSubtreeNid, QStringLiteral("Inbox"));
    for (const MhtCase& c : kCases) {
        CTestMailItem item;
        item.subject = c.subject;
        item.senderName = c.sender;
        if (!c.sender.isEmpty())
            item.senderAddress = c.sender.toLower() + QStringLiteral("@example.org");
        item.body = QStringLiteral("body");
        item.deliveryTime = FileTimeOfUtc(2024, 3, 5, 6, 7, 8);
        item.recipients = c.recipients;
        writer.AddMessage(folder, MailItemNodeContent(item, builder.IsAnsi()));
    }
    writer.Finish();
    ASSERT_TRUE(builder.Build().WriteToFile(path));
}

// Parses each file twice. The default compat32 parse keeps every header item as written, so blank
// values can be listed, and presence is checked for the six fields. The policy.default parse gives
// the From display name. The lines are sorted, which makes the output independent of the order of
// the paths.
const char* kScript = R"(
import sys, email, email.policy
out = []
for path in sys.argv[1:]:
    raw = open(path, 'rb').read()
    head = email.message_from_bytes(raw)
    empty = sorted(name for name, value in head.items() if not str(value).strip())
    fields = [name for name in ('From', 'To', 'Cc', 'Bcc', 'Subject', 'Date') if head[name] is not None]
    m = email.message_from_bytes(raw, policy=email.policy.default)
    sender = m['From'].addresses[0].display_name if m['From'] else ''
    out.append('%s|%s %s empty:%s' % (m['Subject'] or '', sender, ','.join(fields), ','.join(empty)))
print('\n'.join(sorted(out)))
)";

TEST(EngineMhtHeaders, OnlyFieldsWithAValueAreWritten)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString store = dir.filePath(QStringLiteral("headers.pst"));
    WriteStore(store);
    const QString out = dir.filePath(QStringLiteral("mht"));
    QDir().mkpath(out);
    // Saves the whole store, from its root "/", as MHTML into the out folder; the driver's report
    // is printed if the exit code is not zero.
    const CDriverRun run = RunSaveStore({store, QStringLiteral("/"), out, QStringLiteral("--type"), QStringLiteral("mhtml")});
    ASSERT_EQ(run.exitCode, 0) << run.report.toStdString();
    const QStringList mhts = FilesBelow(out, QStringLiteral(".mht"));
    // One .mht per case; a missing or extra file fails here, before the header comparison.
    ASSERT_EQ(mhts.size(), static_cast<qsizetype>(kCases.size()));

    QStringList expected;
    for (const MhtCase& c : kCases)
        expected.append(QString::fromUtf8(c.expected));
    // Sorted like the script's output, so both sides line up whatever order the files were found
    // or the cases listed; for these ASCII lines Qt's and Python's orders agree.
    expected.sort();
    EXPECT_EQ(RunTool(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), QLatin1String(kScript)} + mhts)
                  .toStdString(),
              expected.join(QLatin1Char('\n')).toStdString());
}

} // namespace
