// End to end against dovecot on loopback: items uploaded over STARTTLS and
// implicit TLS arrive once each, byte for byte, \Seen exactly when read,
// dated by their delivery time; items written to a folder of our mail store
// show in dovecot unseen and byte-equal, and Python's mailbox reads the same.
// Items come from sample stores through the program's own composer; the
// export_samples cases do that for every message of every sample store.

#include "DovecotServer.h"
#include "EngineTestSupport.h"
#include "FixtureStores.h"
#include "MailTestSupport.h"
#include "ReportStore.h"
#include "SaveStoreDriver.h"
#include "StoreWalk.h"
#include "TestCertificates.h"

#include "export/ImapUpload.h"
#include "export/NonMailComposer.h"
#include "export/OeStoreNamespace.h"
#include "export/RunHandOver.h"
#include "platform/StoreNamespace.h"
#include "platform/TreeCtrl.h"
#include "platform/net/ImapClient.h"
#include "store/OstStore.h"
#include "TestPaths.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <string>

namespace {

const QString kEnron = QStringLiteral(OST_FIXTURES_DIR "/pst-extractor-npm/enron.pst");
const QString kFourK = QStringLiteral(OST_FIXTURES_DIR "/pst-extractor-npm/mtnman1965@outlook.com.ost");
constexpr uint32_t kMsgFlagRead = 0x1;
// The store folder "Drafts" of a new mail store.
constexpr uint32_t kDraftsId = 5;

struct CFetched
{
    bool seen = false;
    qint64 date = 0;
    QByteArray body;
};

// Every message of a mailbox as dovecot gives it to Python's imaplib.
std::vector<CFetched> FetchMailbox(const CDovecotServer& server, const QString& mailbox, QString& error)
{
    const QString script = QStringLiteral(
        "import re, time\n"
        "typ, data = imap.select('\"' + args[0] + '\"', readonly=True)\n"
        "assert typ == 'OK', data\n"
        "if int(data[0]) > 0:\n"
        "    typ, data = imap.fetch('1:*', '(FLAGS INTERNALDATE BODY.PEEK[])')\n"
        "    for item in data:\n"
        "        if isinstance(item, tuple):\n"
        "            flags = re.search(rb'FLAGS \\(([^)]*)\\)', item[0]).group(1).decode()\n"
        "            date = int(time.mktime(imaplib.Internaldate2tuple(item[0])))\n"
        "            print(int('\\\\Seen' in flags.split()), date, item[1].hex() or '-')\n");
    const QString out = server.RunImapScript(script, {mailbox});
    std::vector<CFetched> messages;
    if (out.startsWith(QLatin1Char('<'))) {
        error = out;
        return messages;
    }
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList cells = line.split(QLatin1Char(' '));
        if (cells.size() != 3) {
            error = line;
            continue;
        }
        messages.push_back({cells[0] == QStringLiteral("1"), cells[1].toLongLong(),
                            cells[2] == QStringLiteral("-") ? QByteArray() : QByteArray::fromHex(cells[2].toLatin1())});
    }
    return messages;
}

qint64 UnixSeconds(uint64_t fileTime)
{
    return static_cast<qint64>(fileTime / 10'000'000) - 11'644'473'600LL;
}

// What the upload sends for an item: its EML with the descriptor's subject.
QByteArray SentBytes(const CWalkedItem& item, const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("sent.eml"));
    WriteTestFile(path, item.eml);
    CImapUploadMessage message;
    QString reason;
    return message.Open(path, item.subject, reason) ? message.readAll() : QByteArray();
}

// The items the composer made a message of. The listing also hands over
// message nodes whose properties cannot be read (stale second entries of a
// node, nodes no contents table lists); nothing of theirs is sent.
std::vector<CWalkedItem> Composed(const std::vector<CWalkedItem>& walked)
{
    std::vector<CWalkedItem> items;
    std::copy_if(walked.begin(), walked.end(), std::back_inserter(items),
                 [](const CWalkedItem& item) { return item.composeError.isEmpty(); });
    return items;
}

// Each uploaded item is in the mailbox exactly once, as sent, with its
// read state and delivery time.
void ExpectArrived(const std::vector<CWalkedItem>& walked, const std::vector<CFetched>& fetched, bool unseenOnly)
{
    const std::vector<CWalkedItem> items = Composed(walked);
    QTemporaryDir dir;
    ASSERT_EQ(fetched.size(), items.size());
    std::vector<bool> matched(fetched.size(), false);
    for (const CWalkedItem& item : items) {
        EXPECT_TRUE(item.delivered) << item.subject.toStdString();
        const QByteArray sent = unseenOnly ? item.eml : SentBytes(item, dir);
        bool found = false;
        for (size_t i = 0; i < fetched.size() && !found; ++i) {
            if (matched[i] || fetched[i].body != sent)
                continue;
            matched[i] = found = true;
            EXPECT_EQ(fetched[i].seen, !unseenOnly && (item.flags & 1) != 0) << item.subject.toStdString();
            if (item.deliveryTime != 0 && !unseenOnly) {
                EXPECT_EQ(fetched[i].date, UnixSeconds(item.deliveryTime)) << item.subject.toStdString();
            }
        }
        EXPECT_TRUE(found) << "not in the mailbox: " << item.subject.toStdString();
    }
}

class DovecotTest : public testing::Test
{
protected:
    void SetUp() override
    {
        SKIP_UNLESS_DOVECOT_CAN_RUN();
        ExportTestApp();
        ASSERT_TRUE(TestCertificates().valid);
        CImapClient::SetDefaultTimeouts(8000, 30000);
    }
    void TearDown() override { CImapClient::SetDefaultTimeouts(0, 0); }
};

// The run's connection, made as the settings page makes it.
std::unique_ptr<CImapClient> RunClient(const CDovecotServer& server, quint16 port)
{
    auto client = std::make_unique<CImapClient>();
    QString reason;
    const ImapOpenResult result = OpenImapAccount(*client, QStringLiteral("localhost"), port, CDovecotServer::User(),
                                                  CDovecotServer::Password(), &reason);
    EXPECT_EQ(result, ImapOpenResult::Ok) << reason.toStdString() << "\n" << server.Log().toStdString();
    return result == ImapOpenResult::Ok ? std::move(client) : nullptr;
}

TEST_F(DovecotTest, SyntheticItemsArriveOnceWithTheirReadStateAndDate)
{
    CDovecotServer server;
    ASSERT_TRUE(server.Start()) << server.Error().toStdString();
    std::unique_ptr<CImapClient> client = RunClient(server, server.StartTlsPort());
    ASSERT_TRUE(client);
    struct Item
    {
        QByteArray eml;
        QString subject;
        uint32_t flags;
        uint64_t deliveryTime;
    };
    const Item table[] = {
        {"Subject: read\r\n\r\nread body\r\n", QStringLiteral("read"), 0x1, 127'000'000'000'000'000ULL},
        {"Subject: unread\r\n\r\nunread body\r\n", QStringLiteral("unread"), 0x0, 132'000'000'000'000'000ULL},
        {"Subject: undated\r\n\r\nno delivery time\r\n", QStringLiteral("undated"), 0x1 | 0x2, 0},
        {"Subject: =?UTF-8?B?R3LDvMOfZSDigqw=?=\r\n\r\nbody\r\n", QStringLiteral("Grüße €"), 0x0, 130'000'000'000'000'000ULL},
        {"Subject: old\r\nTo: x@y\r\n\r\nrenamed\r\n", QStringLiteral("Новая тема"), 0x1, 129'000'000'000'000'000ULL},
        {"Subject: bare\nTo: x@y\n\nline feeds only\n", QStringLiteral("bare"), 0x0, 128'000'000'000'000'000ULL},
    };
    QTemporaryDir dir;
    COstStore store(dir.filePath(QStringLiteral("work/")));
    store.m_pImap = client.get();
    std::vector<CWalkedItem> items;
    for (const Item& item : table) {
        const QString path = dir.filePath(QStringLiteral("item.eml"));
        ASSERT_TRUE(WriteTestFile(path, item.eml));
        store.m_itemInfo.m_strSubject = item.subject;
        store.m_itemInfo.m_nMessageFlags = item.flags;
        store.m_itemInfo.m_deliveryTime = item.deliveryTime;
        CWalkedItem walked;
        walked.eml = item.eml;
        walked.subject = item.subject;
        walked.flags = item.flags;
        walked.deliveryTime = item.deliveryTime;
        walked.delivered = UploadItemToImap(store, path);
        items.push_back(std::move(walked));
    }
    client->Logout();
    QString error;
    const std::vector<CFetched> fetched = FetchMailbox(server, QStringLiteral("INBOX"), error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    ExpectArrived(items, fetched, false);
    // Items whose subject matched went out as their EML, byte for byte.
    EXPECT_EQ(fetched[0].body, table[0].eml);
}

TEST_F(DovecotTest, EnronPersonalFolderOverImplicitTls)
{
    CDovecotServer server;
    ASSERT_TRUE(server.Start()) << server.Error().toStdString();
    // Not port 993: dovecot waits for the client's TLS hello, and its silence
    // tells the mode on the first connection.
    std::unique_ptr<CImapClient> client = RunClient(server, server.ImplicitTlsPort());
    ASSERT_TRUE(client);
    std::vector<CWalkedItem> items;
    QString error;
    ASSERT_TRUE(SaveStoreFolder(kEnron, QStringLiteral("/Personal"),
                                [&](COstStore& store, const QString& path) {
                                    store.m_pImap = client.get();
                                    return UploadItemToImap(store, path);
                                },
                                items, error))
        << error.toStdString();
    EXPECT_EQ(items.size(), 47u);
    const std::vector<CFetched> fetched = FetchMailbox(server, QStringLiteral("INBOX"), error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    ExpectArrived(items, fetched, false);
}

// The tree of the store's folders as "name=id" lines, children indented.
QStringList StoreTree(const QString& root)
{
    CTreeCtrl tree;
    COeStoreNamespace store;
    if (!store.Initialize(&tree, root))
        return {};
    store.FillFolderTree(0, TVI_ROOT);
    QStringList lines;
    std::function<void(HTREEITEM, QString)> walk = [&](HTREEITEM parent, QString indent) {
        for (HTREEITEM item = tree.GetChildItem(parent); item; item = tree.GetNextSiblingItem(item)) {
            lines << indent + tree.GetItemText(item) + QLatin1Char('=') + QString::number(tree.GetItemData(item));
            walk(item, indent + QStringLiteral("  "));
        }
    };
    walk(TVI_ROOT, QString());
    return lines;
}

TEST_F(DovecotTest, StoreFolderItemsShowInDovecotAndPythonUnseenAndExact)
{
    QTemporaryDir dir(CDovecotServer::TempBase() + QStringLiteral("/store-XXXXXX"));
    const QString root = dir.filePath(QStringLiteral("mail"));
    ASSERT_FALSE(StoreTree(root).isEmpty());
    CDovecotServer server;
    ASSERT_TRUE(server.Start(root)) << server.Error().toStdString();
    // Folders a mail program makes: dovecot's names are modified UTF-7.
    EXPECT_EQ(server.RunImapScript("for name in ['Archive', 'Archive.Gr&APwA3w-e']:\n"
                                   "    assert imap.create('\"' + name + '\"')[0] == 'OK'\n"
                                   "print(sorted(l.decode().split(' \".\" ')[1].strip('\"') for l in imap.list()[1]))\n")
                  .trimmed()
                  .toStdString(),
              QStringLiteral("['Archive', 'Archive.Gr&APwA3w-e', 'Deleted Items', 'Drafts', 'INBOX', 'Outbox', "
                             "'Sent Items']")
                  .toStdString());
    const QStringList tree = StoreTree(root);
    ASSERT_EQ(tree.mid(5), QStringList({"Archive=6", "  Grüße=7"})) << tree.join('\n').toStdString();
    std::unique_ptr<CStoreFolder> folder = OpenStoreFolderById(7, root);
    ASSERT_TRUE(folder);
    std::vector<CWalkedItem> items;
    const auto write = [&](COstStore& store, const QString& path) {
        store.m_pStoreFolder = folder.get();
        return store.WriteToStoreFolder(path);
    };
    QString error;
    ASSERT_TRUE(SaveStoreFolder(kEnron, QStringLiteral("/Sent Items"), write, items, error)) << error.toStdString();
    ASSERT_TRUE(SaveStoreFolder(kFourK, QStringLiteral("/Inbox"), write, items, error)) << error.toStdString();
    // The reader counts 2 and 5; our listing also saves message nodes no
    // contents table lists.
    EXPECT_GE(items.size(), 2u + 5u);
    server.GiveToMailUser(root);
    const std::vector<CFetched> fetched = FetchMailbox(server, QStringLiteral("Archive.Gr&APwA3w-e"), error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    ExpectArrived(items, fetched, true);
    QStringList expected;
    for (const CWalkedItem& item : Composed(items))
        expected << QString::fromLatin1(item.eml.toHex());
    expected.sort();
    QStringList python = RunPython(QStringLiteral("import mailbox, sys\n"
                                                  "m = mailbox.Maildir(sys.argv[1], create=False)\n"
                                                  "f = m.get_folder('Archive.Gr&APwA3w-e')\n"
                                                  "for k in f.keys(): print(f.get_bytes(k).hex())\n"),
                                   {root})
                             .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    python.sort();
    EXPECT_EQ(python.join('\n').left(400).toStdString(), expected.join('\n').left(400).toStdString());
}

// One message as dovecot's own reader lists it.
struct CListed
{
    QString subject;
    bool seen = false;
    qint64 date = 0;
};

std::string Describe(const CListed& listed)
{
    return listed.subject.toStdString() + (listed.seen ? " \\Seen " : " - ") + std::to_string(listed.date);
}

// Each saved item takes its own message out of the listing: same subject,
// same \Seen, same date unless the item has none (then the server dated it).
// Dated items go first, so an undated one cannot take a dated one's message.
void ExpectListed(std::vector<CListed> listed, const std::vector<CListed>& saved)
{
    EXPECT_EQ(listed.size(), saved.size());
    for (const bool datedPass : {true, false}) {
        for (const CListed& item : saved) {
            if ((item.date != 0) != datedPass)
                continue;
            const auto match = std::find_if(listed.begin(), listed.end(), [&](const CListed& message) {
                return message.subject == item.subject && message.seen == item.seen
                    && (item.date == 0 || message.date == item.date);
            });
            if (match == listed.end())
                ADD_FAILURE() << "not listed: " << Describe(item);
            else
                listed.erase(match);
        }
    }
    for (const CListed& message : listed)
        ADD_FAILURE() << "listed, never saved: " << Describe(message);
}

// A mailbox as dovecot's own reader (doveadm fetch) lists it: the subject
// (decoded by Python's email package, blanks folded), \Seen, and the
// received date when dated is set.
std::vector<CListed> ListMailbox(const CDovecotServer& server, const QString& mailbox, bool dated, QString& error)
{
    std::vector<CListed> listed;
    const QString listing = server.Doveadm({QStringLiteral("-f"), QStringLiteral("json"), QStringLiteral("fetch"),
                                            QStringLiteral("-u"), CDovecotServer::User(),
                                            QStringLiteral("flags date.received hdr.subject"),
                                            QStringLiteral("mailbox"), mailbox, QStringLiteral("all")},
                                           error);
    if (!error.isEmpty())
        return listed;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("listing.json"));
    if (!WriteTestFile(path, listing.toUtf8())) {
        error = QStringLiteral("the listing could not be kept");
        return listed;
    }
    const QString out = RunPython(QStringLiteral("import json, sys\n"
                                                 "from email.header import decode_header, make_header\n"
                                                 "messages = json.load(open(sys.argv[1], encoding='utf-8'))\n"
                                                 "for m in messages:\n"
                                                 "    subject = m.get('hdr.subject', '')\n"
                                                 "    m['hdr.subject'] = str(make_header(decode_header(subject)))\n"
                                                 "print(json.dumps(messages))\n"),
                                  {path});
    const QJsonDocument document = QJsonDocument::fromJson(out.toUtf8());
    if (!document.isArray()) {
        error = QStringLiteral("no list of messages: ") + out.left(400);
        return listed;
    }
    for (const QJsonValue& value : document.array()) {
        const QJsonObject message = value.toObject();
        CListed entry;
        entry.subject = message.value(QStringLiteral("hdr.subject")).toString().simplified();
        entry.seen = message.value(QStringLiteral("flags")).toString().split(QLatin1Char(' ')).contains(
            QStringLiteral("\\Seen"));
        if (dated) {
            QDateTime received = QDateTime::fromString(message.value(QStringLiteral("date.received")).toString(),
                                                       QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            received.setTimeZone(QTimeZone::utc());
            entry.date = received.toSecsSinceEpoch();
        }
        listed.push_back(entry);
    }
    return listed;
}

// The kinds the reference reader of the samples counts, by message class; it
// counts no other item (posts, free/busy data, people metadata), so such an
// item has no kind here and only the EML save vouches for it. A report
// counts as what it reports on: a delivery, non-delivery or read report
// ("REPORT.IPM.Note.NDR") is a Message.
QString ReferenceKind(QString messageClass)
{
    static const QLatin1String report("REPORT.");
    if (messageClass.startsWith(report, Qt::CaseInsensitive))
        messageClass.remove(0, report.size());
    static const std::pair<const char*, const char*> kinds[] = {
        {"IPM.Note", "Message"},         {"IPM.Appointment", "Appointment"}, {"IPM.Schedule.Meeting", "Meeting"},
        {"IPM.Contact", "Contact"},      {"IPM.DistList", "DistributionList"}, {"IPM.Task", "Task"},
        {"IPM.Activity", "Activity"},    {"IPM.StickyNote", "Note"},
    };
    for (const auto& [prefix, kind] : kinds) {
        const QLatin1String p(prefix);
        if (messageClass.compare(p, Qt::CaseInsensitive) == 0
            || messageClass.startsWith(p + QLatin1Char('.'), Qt::CaseInsensitive))
            return QLatin1String(kind);
    }
    return {};
}

// "Kind=count" of the items in the store's tree, as its .expected.tsv's
// "total export" line gives them (kinds in the reader's order, by name).
QString ExpectedTreeKinds(const QString& storePath)
{
    QFile file(storePath + QStringLiteral(".expected.tsv"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<no .expected.tsv>");
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() >= 3 && fields[0] == QLatin1String("total") && fields[1] == QLatin1String("export"))
            return fields.value(3).trimmed();
    }
    return QStringLiteral("<no total>");
}

QString DeliveredTreeKinds(const std::vector<CWalkedItem>& items)
{
    std::map<QString, int> counts;
    for (const CWalkedItem& item : items) {
        const QString kind = ReferenceKind(item.messageClass);
        if (item.delivered && !item.lost && !kind.isEmpty())
            ++counts[kind];
    }
    QStringList out;
    for (const auto& [kind, count] : counts)
        out << QStringLiteral("%1=%2").arg(kind).arg(count);
    return out.join(QLatin1Char(' '));
}

int FilesIn(const QString& folder, const QString& suffix)
{
    int count = 0;
    for (QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        count += it.next().endsWith(suffix) ? 1 : 0;
    return count;
}

// export_samples: every message of a store, composed as a save run composes
// it (contacts, tasks, journal entries and appointments rebuilt as the
// upload's first step does), uploaded to INBOX through the run's IMAP
// connection and written to the store folder "Drafts" of our mail store;
// dovecot's own reader then lists both: one message per item, each subject
// (in the store folder a rebuilt item's carries its type in front; INBOX
// takes the descriptor's subject), \Seen exactly for the read items in
// INBOX and for none in the store folder, and INBOX's internal date the
// delivery time. INBOX holds as many messages as the EML save of the same
// store writes files (it also saves the Lost/Deleted items and kinds the
// reference reader does not count), and the items of the store's tree that
// arrived are, kind by kind, what its .expected.tsv counts in the tree.
void ExportEveryItem(const FixtureStore& sample)
{
    SCOPED_TRACE(sample.path.toStdString());
    if (sample.unreadable)
        return;
    QTemporaryDir dir(CDovecotServer::TempBase() + QStringLiteral("/store-XXXXXX"));
    const QString root = dir.filePath(QStringLiteral("mail"));
    ASSERT_FALSE(StoreTree(root).isEmpty());
    CDovecotServer server;
    ASSERT_TRUE(server.Start(root)) << server.Error().toStdString();
    std::vector<CWalkedItem> items;
    QString error;
    const auto open = [&](CRunHandOver& run, QString& why) {
        return run.ConnectImapForRun(QStringLiteral("localhost"), server.StartTlsPort(), CDovecotServer::User(),
                                     CDovecotServer::Password(), why)
            && run.OpenStoreFolderById(kDraftsId, why, root);
    };
    const auto deliver = [](COstStore& store, const QString& path) {
        ComposeNonMailItem(store, path);
        return UploadItemToImap(store, path) && store.WriteToStoreFolder(path);
    };
    ASSERT_TRUE(SaveStoreFolder(sample.path, QString(), deliver, items, error, open)) << error.toStdString();
    server.GiveToMailUser(root);
    std::vector<CListed> inbox;
    std::vector<CListed> drafts;
    const std::vector<CWalkedItem> composed = Composed(items);
    testing::Test::RecordProperty("uncomposed", static_cast<int>(items.size() - composed.size()));
    for (const CWalkedItem& item : composed) {
        EXPECT_TRUE(item.delivered) << item.subject.toStdString();
        const QString subject = item.subject.simplified();
        inbox.push_back(
            {subject, (item.flags & kMsgFlagRead) != 0, item.deliveryTime ? UnixSeconds(item.deliveryTime) : 0});
        const bool rebuilt = item.type != QLatin1String("EMAIL");
        drafts.push_back({rebuilt ? (item.type + QLatin1Char(':') + item.subject).simplified() : subject, false, 0});
    }
    std::vector<CListed> listedInbox = ListMailbox(server, QStringLiteral("INBOX"), true, error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    ExpectListed(listedInbox, inbox);
    QTemporaryDir emlSave;
    const CDriverRun eml = RunSaveStore({sample.path, QStringLiteral("/"), emlSave.path(), QStringLiteral("--type"),
                                         QStringLiteral("eml")});
    EXPECT_EQ(listedInbox.size(), static_cast<size_t>(FilesIn(emlSave.path(), QStringLiteral(".eml"))))
        << "the EML save: " << eml.report.toStdString();
    if (sample.hasExpected) {
        EXPECT_EQ(DeliveredTreeKinds(items).toStdString(), ExpectedTreeKinds(sample.path).toStdString());
    }
    std::vector<CListed> listedDrafts = ListMailbox(server, QStringLiteral("Drafts"), false, error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    ExpectListed(listedDrafts, drafts);
}

class SampleExport : public DovecotTest, public testing::WithParamInterface<FixtureStore>
{
};

TEST_P(SampleExport, EveryItemArrivesInDovecot)
{
    ExportEveryItem(GetParam());
}

INSTANTIATE_TEST_SUITE_P(export_samples, SampleExport, testing::ValuesIn(FindFixtureStores(OST_FIXTURES_DIR)),
                         FixtureTestName);

// Delivery, non-delivery and read reports arrive as the mail they are.
TEST_F(DovecotTest, ReportsArriveAsMessages)
{
    QTemporaryDir dir;
    ASSERT_TRUE(WriteReportStore(dir.filePath(QStringLiteral("reports.pst"))));
    const std::vector<FixtureStore> stores = FindFixtureStores(dir.path());
    ASSERT_EQ(stores.size(), 1u);
    ExportEveryItem(stores[0]);
}

// The stores of OST_EXTRA_SAMPLES, read when the test runs.
TEST_F(DovecotTest, export_samples)
{
    const std::vector<FixtureStore> stores = FindExtraSampleStores();
    if (stores.empty())
        GTEST_SKIP() << "OST_EXTRA_SAMPLES names no store";
    for (const FixtureStore& sample : stores)
        ExportEveryItem(sample);
}

} // namespace
