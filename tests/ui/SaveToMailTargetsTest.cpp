// The frame's save run to the targets that are not file folders: a folder
// of our own mail store, read back by dovecot and Python's mailbox, and an
// IMAP account on dovecot over TLS, read back by Python's imaplib; what a
// target that cannot be opened says before anything is saved.
#include "DovecotServer.h"
#include "FakeImapServer.h"
#include "FindTestSupport.h"
#include "MailTestSupport.h"
#include "TestCertificates.h"
#include "TestMessage.h"

#include "export/SaveRun.h"
#include "platform/ItemGrid.h"
#include "platform/widgets/ItemGridView.h"
#include "store/HeapBlockMap.h"
#include "store/PropertyList.h"
#include "store/SubnodeList.h"
#include "platform/StoreNamespace.h"
#include "platform/net/ImapClient.h"
#include "store/OstStore.h"
#include "ui/CommandIds.h"
#include "ui/DlgImapSettings.h"
#include "ui/FolderTreeView.h"
#include "ui/PellurnFolderView.h"
#include "ui/PellurnListView.h"
#include "ui/SavingWizard.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QItemSelectionModel>
#include <QTimeZone>
#include <QTimer>

namespace {

// The store folder "Drafts" of a new mail store.
constexpr uint32_t kDraftsId = 5;

// Subjects as Python's email package decodes them, blanks folded, sorted:
// of a doveadm JSON listing, of a Maildir++ folder and of the EML files
// below a folder.
const char kReadSubjects[] =
    "import json, mailbox, os, sys\n"
    "from email.header import decode_header, make_header\n"
    "def text(s):\n"
    "    return ' '.join(str(make_header(decode_header(s or ''))).split())\n"
    "listing = json.load(open(sys.argv[1], encoding='utf-8'))\n"
    "folder = mailbox.Maildir(sys.argv[2], create=False).get_folder(sys.argv[3])\n"
    "emls = []\n"
    "for top, dirs, files in os.walk(sys.argv[4]):\n"
    "    for name in files:\n"
    "        with open(os.path.join(top, name), 'rb') as f:\n"
    "            emls.append(text(mailbox.mboxMessage(f.read())['Subject']))\n"
    "print(json.dumps({\n"
    "    'dovecot': sorted(text(m.get('hdr.subject')) for m in listing),\n"
    "    'seen': sum('\\\\Seen' in m.get('flags', '') for m in listing),\n"
    "    'maildir': sorted(text(m['Subject']) for m in folder),\n"
    "    'unread': sum(m.get_subdir() == 'new' and 'S' not in m.get_flags() for m in folder),\n"
    "    'eml': sorted(emls)}))\n";

class SaveToMailTargetsTest : public FrameWithStores
{
protected:
    void SetUp() override
    {
        FrameWithStores::SetUp();
        m_oldData = qgetenv("XDG_DATA_HOME");
        // The user's own mail store, made fresh in a private data folder.
        qputenv("XDG_DATA_HOME", m_data.path().toLocal8Bit());
    }
    void TearDown() override
    {
        if (m_oldData.isEmpty())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", m_oldData);
        FrameWithStores::TearDown();
    }
    // The wizard answered with Finish on this type, folder and store folder.
    void AnswerWizard(int saveType, const QString& folder, uint32_t storeFolder = 0)
    {
        m_frame->m_runSavingWizard = [saveType, folder, storeFolder](CSavingWizard& wizard) {
            wizard.m_nSaveType = saveType;
            wizard.m_strSaveFolder = folder;
            wizard.m_nOeFolder = storeFolder;
            return true;
        };
    }
    void SaveRoot(HTREEITEM root)
    {
        m_frame->GetFolderView()->GetTreeView()->SelectItem(root);
        m_boxes.m_texts.clear();
        m_frame->OnCommand(ID_FILE_SAVE_ITEMS);
    }

    // Where dovecot's own users reach the mail store too.
    QTemporaryDir m_data{CDovecotServer::TempBase() + QStringLiteral("/data-XXXXXX")};
    QByteArray m_oldData;
};

TEST_F(SaveToMailTargetsTest, WholeStoreLandsInTheChosenFolderOfTheMailStore)
{
    SKIP_UNLESS_DOVECOT_CAN_RUN();
    const HTREEITEM root = Open(FixturePath("pst-extractor-npm/enron.pst"));
    ASSERT_TRUE(root);
    COstStore* store = m_frame->m_openStores.value(0);
    ASSERT_TRUE(store);

    AnswerWizard(kSaveTypeDbx, QStringLiteral("Drafts"), kDraftsId);
    SaveRoot(root);
    ASSERT_EQ(m_boxes.m_texts.size(), 1);
    // The box names the folder of the local mail store the items went to,
    // as other types name their files: the messages are there.
    const QString told = m_boxes.m_texts[0];
    const QString prefix = QStringLiteral("71 item(s) saved to the local mail store folder Drafts (");
    ASSERT_TRUE(told.startsWith(prefix) && told.endsWith(')')) << told.toStdString();
    const QString maildir = told.mid(prefix.size()).chopped(1);
    EXPECT_TRUE(maildir.startsWith(m_data.path() + '/')) << maildir.toStdString();
    EXPECT_EQ(QDir(maildir).entryList({QStringLiteral("new")}, QDir::Dirs).size(), 1) << maildir.toStdString();
    EXPECT_EQ(QDir(maildir + QStringLiteral("/new")).entryList(QDir::Files).size(), 71) << maildir.toStdString();
    // The run's end closed the folder.
    EXPECT_EQ(store->m_pStoreFolder, nullptr);

    // The same store as EML files: the subjects to expect.
    QTemporaryDir emls;
    AnswerWizard(kSaveTypeEml, emls.path());
    SaveRoot(root);

    const QString mailRoot = DefaultMailStoreRoot();
    ASSERT_TRUE(mailRoot.startsWith(m_data.path())) << mailRoot.toStdString();
    CDovecotServer server;
    server.GiveToMailUser(mailRoot);
    ASSERT_TRUE(server.Start(mailRoot)) << server.Error().toStdString();
    QString error;
    const QString listing = server.Doveadm({"-f", "json", "fetch", "-u", CDovecotServer::User(), "flags hdr.subject",
                                            "mailbox", "Drafts", "all"},
                                           error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const QString listingPath = m_dir->filePath(QStringLiteral("listing.json"));
    ASSERT_TRUE(WriteTestFile(listingPath, listing.toUtf8()));
    const QString out = RunPython(QString::fromLatin1(kReadSubjects), {listingPath, mailRoot, "Drafts", emls.path()});
    const QJsonObject read = QJsonDocument::fromJson(out.toUtf8()).object();
    ASSERT_FALSE(read.isEmpty()) << out.toStdString();
    const QJsonArray expected = read.value("eml").toArray();
    EXPECT_EQ(expected.size(), 71);
    EXPECT_EQ(read.value("dovecot").toArray(), expected);
    EXPECT_EQ(read.value("maildir").toArray(), expected);
    // Written as a mail program leaves a new message: unread.
    EXPECT_EQ(read.value("seen").toInt(), 0);
    EXPECT_EQ(read.value("unread").toInt(), 71);
}

TEST_F(SaveToMailTargetsTest, StoreFolderThatCannotBeOpenedEndsInOneBoxAndSavesNothing)
{
    const HTREEITEM root = Open(FixturePath("pst-extractor-npm/enron.pst"));
    ASSERT_TRUE(root);
    const struct
    {
        uint32_t id;
        const char* box;
    } cases[] = {
        {0, "No folder of the mail store was chosen."},
        {999, "The chosen folder of the mail store could not be opened."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        AnswerWizard(kSaveTypeDbx, QStringLiteral("Drafts"), c.id);
        SaveRoot(root);
        EXPECT_EQ(m_boxes.m_texts, QStringList{QString::fromLatin1(c.box)});
    }
    // A store that can no longer be opened says why.
    const QString store = DefaultMailStoreRoot().chopped(1);
    ASSERT_TRUE(QDir(store).removeRecursively());
    ASSERT_TRUE(WriteTestFile(store, "not a store"));
    AnswerWizard(kSaveTypeDbx, QStringLiteral("Drafts"), kDraftsId);
    SaveRoot(root);
    EXPECT_EQ(m_boxes.m_texts, QStringList{QStringLiteral("The chosen folder of the mail store could not be "
                                                          "opened.\r\nThe mail store %1 is not a folder").arg(store)});
    ASSERT_TRUE(QFile::remove(store));
    // Not one message in any folder of the store.
    QDirIterator files(DefaultMailStoreRoot(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        EXPECT_FALSE(file.contains(QStringLiteral("/new/")) || file.contains(QStringLiteral("/cur/")))
            << file.toStdString();
    }
}

// What the account's INBOX holds, as Python's imaplib reads it: each
// message's subject (decoded, blanks folded), \Seen and internal date, sorted.
const char kListInbox[] =
    "import email, imaplib, json, time\n"
    "from email.header import decode_header, make_header\n"
    "typ, data = imap.select('INBOX', readonly=True)\n"
    "listed = []\n"
    "if int(data[0]) > 0:\n"
    "    typ, data = imap.fetch('1:*', '(FLAGS INTERNALDATE BODY.PEEK[HEADER.FIELDS (SUBJECT)])')\n"
    "    for item in data:\n"
    "        if not isinstance(item, tuple):\n"
    "            continue\n"
    "        head = email.message_from_bytes(item[1])\n"
    "        subject = ' '.join(str(make_header(decode_header(head['Subject'] or ''))).split())\n"
    "        date = int(time.mktime(imaplib.Internaldate2tuple(item[0])))\n"
    "        listed.append([subject, b'\\\\Seen' in imaplib.ParseFlags(item[0]), date])\n"
    "print(json.dumps(sorted(listed)))\n";

class SaveToImapTest : public SaveToMailTargetsTest
{
protected:
    static void SetUpTestSuite()
    {
        s_server = new CDovecotServer;
        s_started = s_server->Start();
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }
    // The wizard finished on the IMAP page with these values, as its test
    // login recorded them.
    void AnswerImap(int port, const QString& password)
    {
        m_frame->m_runSavingWizard = [this, port, password](CSavingWizard& wizard) {
            wizard.m_nSaveType = kSaveTypeImap;
            CDlgImapSettings* page = wizard.GetImapPage();
            page->m_strServer = QStringLiteral("localhost");
            page->m_nPort = port;
            page->m_strLogin = CDovecotServer::User();
            page->m_strPassword = password;
            m_page = page;
            return true;
        };
    }
    // Selects these rows of the list and saves them by "Save as Eml".
    void SaveRows(const QList<int>& rows)
    {
        CItemGridView* view = m_frame->GetListView()->GetGridView();
        view->selectionModel()->clearSelection();
        for (int row : rows)
            view->selectionModel()->select(view->model()->index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        m_boxes.m_texts.clear();
        m_frame->GetListView()->OnCommand(32885);
    }
    // "subject | seen | date" of each message, sorted.
    QStringList ListInbox()
    {
        const QString out = s_server->RunImapScript(QString::fromLatin1(kListInbox));
        QStringList listed;
        for (const QJsonValue& message : QJsonDocument::fromJson(out.toUtf8()).array())
            listed << Entry(message[0].toString(), message[1].toBool(), message[2].toInteger());
        listed.sort();
        return listed;
    }
    static QString Entry(const QString& subject, bool seen, qint64 date)
    {
        return QStringLiteral("%1 | %2 | %3").arg(subject).arg(seen ? "seen" : "unseen").arg(date);
    }

    static CDovecotServer* s_server;
    static bool s_started;
    CDlgImapSettings* m_page = nullptr;
};

CDovecotServer* SaveToImapTest::s_server = nullptr;
bool SaveToImapTest::s_started = false;

// Records with each box whether the run's account was still on the store,
// that is whether the run had not yet let it go (and logged out).
class CBoxWithAccount : public CRecordingMessageBoxService
{
public:
    explicit CBoxWithAccount(const COstStore& store) : m_store(store) {}
    int Show(const QString& text, const QString& caption, unsigned type) override
    {
        m_accountOpen << (m_store.m_pImap != nullptr);
        return CRecordingMessageBoxService::Show(text, caption, type);
    }

    const COstStore& m_store;
    QList<bool> m_accountOpen;
};

// Rows of enron.pst's "Personal" and a store of our own with unread items,
// through the conversion engine's EML into INBOX: each arrives once, \Seen
// exactly when the item was read, dated by its delivery time; a login the
// server refuses saves nothing and says so in one box; the password is
// gone from the page either way, and the account logged out before the end
// box.
TEST_F(SaveToImapTest, ChosenRowsArriveInTheInboxWithTheirReadStateAndDeliveryTime)
{
    SKIP_UNLESS_DOVECOT_CAN_RUN();
    ASSERT_TRUE(s_started) << s_server->Error().toStdString();
    const HTREEITEM personal = OpenAndList(FixturePath("pst-extractor-npm/enron.pst"), "Personal");
    ASSERT_TRUE(personal);
    COstStore* store = m_frame->m_openStores.value(0);
    const CItemGrid& grid = m_frame->GetListView()->GetItemGrid();
    ASSERT_EQ(grid.GetRowCount(), 47u);
    const QList<int> rows = {0, 3, 8, 20, 46};

    // What each row should become, from the item's own properties.
    QStringList expected;
    for (int index : rows) {
        const CItemGridRow* row = grid.GetRow(size_t(index));
        CSubnodeList subnodes;
        store->LoadSubnodeList(row->GetPayload(kColBidSub), subnodes);
        CPropertyList props;
        CHeapBlockMap blocks;
        store->ReadNodeProperties(row->GetPayload(kColBidData), props, subnodes, blocks);
        uint32_t size = 0;
        const std::vector<uint8_t> flags = props.GetValue(0x0E07, size);
        const bool read = size == 4 && (flags[0] & 0x1);
        const std::vector<uint8_t> time = props.GetValue(0x0E06, size);
        ASSERT_EQ(size, 8u);
        uint64_t fileTime = 0;
        for (int i = 7; i >= 0; --i)
            fileTime = (fileTime << 8) | time[size_t(i)];
        const qint64 seconds = qint64(fileTime / 10000000) - 11644473600LL;
        expected << Entry(props.GetString(0x0037, true).simplified(), read, seconds);
    }
    // Every item of enron.pst is read: a store of our own adds unread ones.
    const qint64 day = QDateTime(QDate(2011, 3, 10), QTime(8, 30), QTimeZone::utc()).toSecsSinceEpoch();
    std::vector<CTestMessage> messages(3);
    const struct
    {
        const char* subject;
        uint32_t flags;
    } ours[] = {{"read one", 0x1}, {"unread one", 0x0}, {"unread \u00dcbersicht", 0x10}};
    for (size_t i = 0; i < messages.size(); ++i) {
        messages[i].subject = QString::fromUtf8(ours[i].subject);
        messages[i].senderName = QStringLiteral("Ann");
        messages[i].flags = ours[i].flags;
        messages[i].deliveryTime = uint64_t(day + qint64(i) * 3600 + 11644473600LL) * 10000000;
        expected << Entry(messages[i].subject, ours[i].flags & 0x1, day + qint64(i) * 3600);
    }
    expected.sort();
    const HTREEITEM ownRoot = Open(WriteInboxStore(m_dir->path() + "/unread.pst", messages));
    ASSERT_TRUE(ownRoot);
    PostMessage(m_frame, WMU_FOLDER_SELECTED, WPARAM(personal));
    FlushEvents();

    AnswerImap(s_server->StartTlsPort(), QStringLiteral("not the password"));
    SaveRows(rows);
    ASSERT_EQ(m_boxes.m_texts.size(), 1);
    EXPECT_TRUE(m_boxes.m_texts[0].startsWith(
        "Unable to login destination server\r\nPlease verify login credentials and try again."))
        << m_boxes.m_texts[0].toStdString();
    EXPECT_FALSE(m_boxes.m_texts[0].contains("not the password"));
    EXPECT_EQ(ListInbox(), QStringList());

    AnswerImap(s_server->StartTlsPort(), CDovecotServer::Password());
    {
        // The logout comes before the end box: a server slow to answer it
        // never holds the window after the user closed the box.
        CBoxWithAccount boxes(*store);
        SaveRows(rows);
        ASSERT_EQ(boxes.m_texts.size(), 1);
        EXPECT_EQ(boxes.m_texts[0], QStringLiteral("5 item(s) saved to INBOX"));
        EXPECT_EQ(boxes.m_accountOpen, QList<bool>{false});
    }
    EXPECT_TRUE(m_page->m_strPassword.isEmpty());
    EXPECT_EQ(store->m_pImap, nullptr);
    // The whole of our store by File > Save.
    AnswerImap(s_server->StartTlsPort(), CDovecotServer::Password());
    SaveRoot(ownRoot);
    EXPECT_EQ(m_boxes.m_texts, QStringList{QStringLiteral("3 item(s) saved to INBOX")});
    EXPECT_EQ(ListInbox(), expected);
}

// A server that stops answering at the run's login or in the middle of the
// run: while the window waits, its events keep running (a timer of the test
// presses Stop once the command is sent), and the run ends within a small
// part of the reply limit, with the items before reported saved and the
// connection given up, not logged out of.
TEST_F(SaveToImapTest, StopWhileTheServerIsSilentEndsTheRunAtOnce)
{
    ASSERT_TRUE(TestCertificates().valid);
    constexpr int kLimitMs = 40000;
    // The server greets at once: however loaded the machine, it is not taken
    // for one that waits for TLS.
    CImapClient::SetDefaultTimeouts(kLimitMs, kLimitMs, kLimitMs);
    struct CUsualLimits
    {
        ~CUsualLimits() { CImapClient::SetDefaultTimeouts(0, 0); }
    } usualLimits;
    ASSERT_TRUE(OpenAndList(FixturePath("pst-extractor-npm/enron.pst"), "Personal"));

    const QList<CFakeStep> login = {{"", "* OK [CAPABILITY IMAP4rev1 STARTTLS] ready\r\n"},
                                    {"^CAPABILITY$", "* CAPABILITY IMAP4rev1 STARTTLS\r\n$T OK\r\n"},
                                    {"^STARTTLS$", "$T OK go\r\n", true},
                                    {"^CAPABILITY$", "* CAPABILITY IMAP4rev1\r\n$T OK\r\n"}};
    const CFakeStep stored = {"^APPEND ", "$T OK stored\r\n"};
    const struct
    {
        const char* name;
        QList<CFakeStep> steps;
        QString command;  // Stop is pressed once the server has it this often
        int times;
        QString box;  // its start, and its end
        QString boxEnd;
    } cases[] = {
        {"login", login + QList<CFakeStep>{{.expect = QStringLiteral("^LOGIN "), .silent = true}},
         QStringLiteral("LOGIN"), 1, QStringLiteral("Saving was cancelled before the IMAP account was logged in."),
         QString()},
        {"third item",
         login + QList<CFakeStep>{{"^LOGIN ", "$T OK\r\n"}, stored, stored,
                                  {.expect = QStringLiteral("^APPEND "), .silent = true}},
         QStringLiteral("APPEND"), 3,
         QStringLiteral("Saving was cancelled.\n2 item(s) saved to INBOX\n\n1 item(s) not saved:\n"),
         QStringLiteral(" | Saving was stopped before the server confirmed the item "
                        "(the server may still have stored it)")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CFakeConnection account;
        account.certFile = TestCertificates().serverCert;
        account.keyFile = TestCertificates().serverKey;
        account.steps = c.steps;
        CFakeImapServer server({account});
        ASSERT_TRUE(server.Start());
        AnswerImap(server.Port(), QStringLiteral("secret"));
        m_frame->m_bCancel = 0;
        bool pressed = false;
        QTimer stop;
        QObject::connect(&stop, &QTimer::timeout, [&] {
            if (!pressed && server.Log().join('\n').count(c.command) == c.times) {
                pressed = true;
                m_frame->OnCommand(ID_STOP_PROCESS);
            }
        });
        stop.start(10);
        QElapsedTimer run;
        run.start();
        SaveRows({0, 3, 8, 20, 46});
        const qint64 elapsed = run.elapsed();
        stop.stop();
        EXPECT_TRUE(pressed);
        // The whole run, the engine's start and the items saved included.
        EXPECT_LT(elapsed, kLimitMs / 4);
        ASSERT_EQ(m_boxes.m_texts.size(), 1);
        const QString box = m_boxes.m_texts[0];
        EXPECT_TRUE(box.startsWith(c.box)) << box.toStdString();
        EXPECT_TRUE(box.endsWith(c.boxEnd)) << box.toStdString();
        server.Stop();
        EXPECT_EQ(server.Connections(), 1);
        EXPECT_FALSE(server.Log().join('\n').contains(QStringLiteral("LOGOUT")));
    }
}

} // namespace

