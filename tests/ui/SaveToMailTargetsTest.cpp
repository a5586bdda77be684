// The frame's save run to the targets that are not file folders: a folder
// of our own mail store, read back by dovecot and Python's mailbox; what a
// target that cannot be opened says before anything is saved.
#include "DovecotServer.h"
#include "FindTestSupport.h"
#include "MailTestSupport.h"

#include "export/SaveRun.h"
#include "platform/StoreNamespace.h"
#include "store/OstStore.h"
#include "ui/FolderTreeView.h"
#include "ui/PellurnFolderView.h"
#include "ui/SavingWizard.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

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

    QTemporaryDir m_data;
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
    EXPECT_EQ(m_boxes.m_texts[0], QStringLiteral("71 item(s) saved to Drafts"));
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
    // Not one message in any folder of the store.
    QDirIterator files(DefaultMailStoreRoot(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        EXPECT_FALSE(file.contains(QStringLiteral("/new/")) || file.contains(QStringLiteral("/cur/")))
            << file.toStdString();
    }
}

} // namespace
