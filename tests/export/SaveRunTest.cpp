// Save runs to EML files and one MBOX file: where files land, that none is
// replaced or left partial, that every item not saved is reported, and that
// independent readers (Python's email and mailbox, GMime) read the output.
#include "EngineTestSupport.h"
#include "HeldComposition.h"
#include "TestComposer.h"

#include "StoreBuilder.h"
#include "TestMessage.h"

#include "export/ItemComposer.h"
#include "export/OutputNames.h"
#include "export/SaveRun.h"
#include "platform/FullDisk.h"
#include "platform/TreeCtrl.h"
#include "platform/WorkFolders.h"
#include "store/ComposeAhead.h"
#include "store/EngineRecords.h"
#include "store/OstStore.h"
#include "store/PstSplit.h"
#include "TestPaths.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <climits>
#include <fcntl.h>
#include <map>
#include <memory>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Readable failures for texts.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << text.toStdString();
}

namespace {

constexpr uint32_t kRoot = 0x122;
constexpr uint32_t kTop = 0x8022;

QString Python(const QString& script, const QStringList& args)
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args);
    process.waitForFinished(60000);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

CNodeContent Folder(const QString& name)
{
    return FolderNodeContent(name);
}

CNodeContent Message(const QString& subject, const QString& body = QString())
{
    CTestMessage message;
    message.subject = subject;
    message.senderName = QStringLiteral("Ann");
    message.deliveryTime = FileTimeOfUtc(2011, 7, 8, 12, 0, 0);
    CNodeContent content = MessageNodeContent(message, false);
    if (!body.isEmpty())
        content.SetString(0x1000, body, false);
    return content;
}

// A synthetic store written, opened and scanned into a tree, as the frame has it.
class CScannedStore
{
public:
    CScannedStore() : m_builder(CStoreBuilderOptions())
    {
        m_builder.AddNode(kRoot, kRoot, Folder(QString()));
        m_builder.AddNode(kTop, kRoot, Folder(QStringLiteral("Top of Personal Folders")));
    }
    uint32_t AddFolder(uint32_t parent, const QString& name)
    {
        const uint32_t nid = ((0x800 + m_nFolders++) << 5) | 0x2;
        m_builder.AddNode(nid, parent, Folder(name));
        return nid;
    }
    // The message store names nid as its IPM subtree, by a PST's entry id.
    void SetIpmSubtree(uint32_t nid)
    {
        const std::vector<uint8_t> recordKey = {0xA4, 0x1D, 0x63, 0xDB, 0xC5, 0x3B, 0x8E, 0x4A,
                                                0xB8, 0x07, 0x1E, 0x15, 0xE5, 0x57, 0x50, 0xCE};
        std::vector<uint8_t> entryId(4, 0);
        entryId.insert(entryId.end(), recordKey.begin(), recordKey.end());
        for (int i = 0; i < 4; ++i)
            entryId.push_back(static_cast<uint8_t>(nid >> (8 * i)));
        CNodeContent messageStore;
        messageStore.SetBinary(0x0FF9, recordKey);
        messageStore.SetBinary(0x35E0, entryId);
        m_builder.AddNode(0x21, 0, messageStore);
    }
    void AddMessage(uint32_t folder, const QString& subject, const QString& body = QString())
    {
        m_builder.AddNode(MessageNid(m_nMessages++), folder, Message(subject, body));
    }
    void AddMailItem(uint32_t folder, const CTestMailItem& item)
    {
        m_builder.AddNode(MessageNid(m_nMessages++), folder, MailItemNodeContent(item, false));
    }
    // A message deleted again: only the raw scan finds its blocks. One with
    // no subject has nothing to show, which is block debris.
    void AddDeletedMessage(uint32_t folder, const QString& subject)
    {
        const uint32_t nid = MessageNid(m_nMessages++);
        m_builder.AddNode(nid, folder, subject.isEmpty() ? MessageNodeContent(CTestMessage(), false) : Message(subject));
        m_builder.DeleteNode(nid);
    }
    COstStore& Open()
    {
        const QString path = m_dir.filePath(QStringLiteral("synthetic.pst"));
        m_builder.Build().WriteToFile(path);
        m_store = std::make_unique<COstStore>(PrivateRootFolder() + MakeGuidTempName() + QStringLiteral("/"));
        EXPECT_TRUE(m_store->Open(path));
        m_store->m_hRootItem = m_tree.InsertItem(QStringLiteral("synthetic.pst"), 9, 9);
        m_store->Scan(&m_tree, false, QString());
        return *m_store;
    }
    HTREEITEM Find(const QStringList& names)
    {
        HTREEITEM item = m_tree.GetChildItem(m_store->m_hRootItem);
        for (const QString& name : names) {
            HTREEITEM child = m_tree.GetChildItem(item);
            while (child && m_tree.GetItemText(child) != name)
                child = m_tree.GetNextSiblingItem(child);
            item = child;
        }
        return item;
    }

    CTreeCtrl m_tree;

private:
    QTemporaryDir m_dir;
    CStoreBuilder m_builder;
    std::unique_ptr<COstStore> m_store;
    uint32_t m_nFolders = 0;
    uint32_t m_nMessages = 0;
};

// Every file below root, by its path relative to root.
std::map<QString, QByteArray> FilesBelow(const QString& root)
{
    std::map<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        files[QDir(root).relativeFilePath(path)] = file.readAll();
    }
    return files;
}

CSaveRunResult Save(COstStore& store, HTREEITEM start, const QString& dest, CMessageWriter* composer,
                    int type = kSaveTypeEml, std::function<bool(uint32_t)> cancelAt = nullptr)
{
    // Reports reach the run as window messages, which need the application object.
    ExportTestApp();
    CSaveRun run(store);
    run.m_hStartItem = start;
    run.m_nSaveType = type;
    run.m_strSaveFolder = dest;
    run.m_pComposer = composer;
    uint32_t saved = 0;
    run.m_progress = [&](uint32_t count) { saved = count; };
    if (cancelAt)
        run.m_cancel = [&] { return cancelAt(saved); };
    return run.Run();
}

// A store whose Inbox holds "Item 1", "Item 2"... up to items, converted by
// the fake engine.
COstStore& InboxForTheFakeEngine(CScannedStore& s, int items)
{
    const uint32_t inbox = s.AddFolder(kTop, QStringLiteral("Inbox"));
    for (int i = 1; i <= items; ++i)
        s.AddMessage(inbox, QStringLiteral("Item %1").arg(i));
    COstStore& store = s.Open();
    store.m_engineLink.m_strEnginePath = QStringLiteral(FAKE_ENGINE_PATH);
    return store;
}

// A program with a save run composes on several threads at once; GLib's
// slice allocator before 2.76 shares one lock among them, so such a
// program has GLib take its slices from malloc before GLib starts. The
// setting lives in no function anybody calls: this shows it was linked in
// and came early enough.
TEST(SaveRun, ProgramsWithASaveRunHaveGLibSlicesFromMalloc)
{
    if (glib_check_version(2, 76, 0) == nullptr)
        GTEST_SKIP() << "GLib 2.76 and later always take slices from malloc";
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    EXPECT_TRUE(g_slice_get_config(G_SLICE_CONFIG_ALWAYS_MALLOC));
    G_GNUC_END_IGNORE_DEPRECATIONS
}

TEST(OutputNames, CleanedPerComponent)
{
    const QString japanese(100, QChar(0x65E5));  // 300 bytes of UTF-8
    const struct
    {
        QString in;
        QString out;
    } cases[] = {
        {"Inbox", "Inbox"},
        {"../../etc", ".._.._etc"},
        {"..", "_"},
        {".", "_"},
        {"", "_"},
        {"  Sent.. ", "Sent"},
        {"a/b\\c", "a_b_c"},
        {QStringLiteral("x\ty\nz") + QChar(0) + "w", "x_y_z_w"},
        {"<a>:\"b|?*", "_a___b___"},
        {"CON", "_CON"},
        {"con.txt", "_con.txt"},
        {"Com7", "_Com7"},
        {"LPT1.x.y", "_LPT1.x.y"},
        {"COM0", "COM0"},
        {"CONSOLE", "CONSOLE"},
        {japanese, QString(66, QChar(0x65E5))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CleanOutputName(c.in), c.out) << c.in.toStdString();
    // A supplementary character is never cut in half.
    const QString emoji = QString(199, QLatin1Char('x')) + QString::fromUcs4(U"\U0001F600");
    EXPECT_EQ(CleanOutputName(emoji), QString(199, QLatin1Char('x')));
}

// A name the destination already holds as a link (to a folder elsewhere)
// or as a plain file is not the folder's: its items go to "(1)", and the
// link's target and the file stay as they were.
TEST(SaveRun, HostileFolderNamesAllLandUnderTheDestination)
{
    enum class Planted { Nothing, LinkToFolder, File };
    const struct
    {
        QString name;
        Planted planted;
    } folders[] = {
        {"../../etc", Planted::Nothing},
        {"CON", Planted::Nothing},
        {"a/b", Planted::Nothing},
        {"a_b", Planted::Nothing},
        {"Inbox", Planted::Nothing},
        {"Inbox", Planted::Nothing},
        {QString(100, QChar(0x65E5)), Planted::Nothing},
        {"Sent Items", Planted::LinkToFolder},
        {"Drafts", Planted::File},
    };
    CScannedStore s;
    QTemporaryDir dest;
    QTemporaryDir elsewhere;
    QStringList plantedFiles;
    for (const auto& folder : folders) {
        s.AddMessage(s.AddFolder(kTop, folder.name), QStringLiteral("in ") + folder.name);
        const QString path = dest.filePath(folder.name);
        if (folder.planted == Planted::LinkToFolder) {
            ASSERT_TRUE(QFile::link(elsewhere.path(), path));
        } else if (folder.planted == Planted::File) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("planted") == 7);
            plantedFiles << folder.name;
        }
    }
    // A chain of 200-byte names that passes the system's path limit.
    uint32_t parent = kTop;
    const int depth = PATH_MAX / 201 + 2;
    for (int level = 0; level < depth; ++level) {
        parent = s.AddFolder(parent, QString(200, QLatin1Char('a' + level % 26)));
        s.AddMessage(parent, QStringLiteral("level %1").arg(level));
    }
    COstStore& store = s.Open();
    CTestComposer composer;
    const CSaveRunResult result = Save(store, store.m_hRootItem, dest.path(), &composer);

    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
    std::map<QString, QByteArray> files = FilesBelow(dest.path());
    for (const QString& name : plantedFiles) {
        const auto file = files.find(name);
        ASSERT_TRUE(file != files.end() && file->second == "planted") << name.toStdString();
        files.erase(file);
    }
    QStringList tops;
    for (const auto& [path, bytes] : files) {
        EXPECT_TRUE(QFileInfo(dest.filePath(path)).canonicalFilePath().startsWith(QDir(dest.path()).canonicalPath() + '/'))
            << path.toStdString();
        if (!path.contains(QLatin1String("aaaa")))
            tops << path;
    }
    QStringList saved;
    for (const QString& path : tops)
        saved << path.section('/', 0, 0);
    saved.sort();
    EXPECT_EQ(saved, QStringList({".._.._etc", "Drafts(1)", "Inbox", "Inbox(1)", "Sent Items(1)", "_CON", "a_b",
                                  "a_b(1)", QString(66, QChar(0x65E5))}));
    // The levels that fit are saved, the rest reported, none silently lost.
    const size_t deepSaved = files.size() - std::size(folders);
    EXPECT_GT(deepSaved, 10u);
    EXPECT_LT(deepSaved, static_cast<size_t>(depth));
    EXPECT_EQ(result.m_nSaved, files.size());
    EXPECT_EQ(result.m_notSaved.size(), depth - deepSaved);
    for (const CNotSavedItem& item : result.m_notSaved)
        EXPECT_TRUE(item.reason.contains(QLatin1String("too long"))) << item.reason.toStdString();
}

// The saved tree starts below the folder the message store names as its IPM
// subtree, whatever its name and NID (here neither "Top of Personal Folders"
// nor 0x8022, as in an OST): that folder and the mailbox root above it give
// no name, every other folder keeps its own, and a sibling of the IPM subtree
// named like an IPM folder gets "(1)". The EML tree and the folder paths the
// conversion engine is given for a PST follow the same rule.
TEST(SaveRun, TreeStartsBelowTheIpmSubtreeTheStoreNames)
{
    CScannedStore s;
    const uint32_t mailbox = s.AddFolder(kRoot, QStringLiteral("Root - Mailbox"));
    const uint32_t ipm = s.AddFolder(mailbox, QStringLiteral("Oberste Ebene"));
    s.SetIpmSubtree(ipm);
    s.AddMessage(ipm, QStringLiteral("at the top"));
    const uint32_t inbox = s.AddFolder(ipm, QStringLiteral("Inbox"));
    s.AddMessage(inbox, QStringLiteral("ipm inbox"));
    s.AddMessage(s.AddFolder(inbox, QStringLiteral("Sub")), QStringLiteral("ipm sub"));
    s.AddMessage(s.AddFolder(mailbox, QStringLiteral("Inbox")), QStringLiteral("sibling inbox"));
    s.AddMessage(s.AddFolder(mailbox, QStringLiteral("Finder")), QStringLiteral("finder"));
    s.AddMessage(kTop, QStringLiteral("old top"));
    COstStore& store = s.Open();

    QTemporaryDir dest;
    CTestComposer composer;
    const CSaveRunResult result = Save(store, store.m_hRootItem, dest.path(), &composer);
    EXPECT_TRUE(result.m_notSaved.empty()) << FormatSaveReport(result).toStdString();
    QStringList paths;
    for (const auto& [path, bytes] : FilesBelow(dest.path()))
        paths << dest.filePath(path);
    QStringList saved = Python(QStringLiteral("import sys, os, email, email.policy\n"
                                              "for p in sys.argv[2:]:\n"
                                              "    m = email.message_from_binary_file(open(p, 'rb'), policy=email.policy.default)\n"
                                              "    print(os.path.relpath(os.path.dirname(p), sys.argv[1]) + '|' + m['subject'])\n"),
                               QStringList{dest.path()} + paths)
                            .split('\n');
    saved.sort();
    EXPECT_EQ(saved.join('\n').toStdString(), QStringList({".|at the top", "Finder|finder", "Inbox(1)|sibling inbox",
                                             "Inbox/Sub|ipm sub", "Inbox|ipm inbox", "Top of Personal Folders|old top"})
                                    .join('\n').toStdString());

    // The engine is told each folder's path: the same names, "\\"-joined.
    QTemporaryDir engineDir;
    UseFakeEngineScript(engineDir, {QStringLiteral("log ") + engineDir.filePath("records.bin")});
    store.m_engineLink.m_strEnginePath = QStringLiteral(FAKE_ENGINE_PATH);
    QTemporaryDir pstDest;
    Save(store, store.m_hRootItem, pstDest.path(), &composer, kSaveTypePst);
    qunsetenv("QUORLIN_FAKE_ENGINE_SCRIPT");
    QStringList selected;
    for (const CEngineFrame& frame : ReadEngineLog(engineDir.filePath("records.bin"))) {
        EngineFolderRecord record;
        if (frame.kind == ENGINE_CMD_SELECT_FOLDER && ParseFolderRecord(frame.payload, record))
            selected << record.folderPath;
    }
    // Root - Mailbox, the IPM subtree, its folders first, then their siblings.
    EXPECT_EQ(selected.join('|').toStdString(), QStringList({"", "", "Inbox", "Inbox\\Sub", "Finder", "Inbox(1)",
                                              "Top of Personal Folders", "Top of Personal Folders\\Deleted Items"})
                                      .join('|').toStdString());
}

class SaveRunMechanics : public testing::Test
{
protected:
    void SetUp() override
    {
        inbox = s.AddFolder(kTop, QStringLiteral("Inbox"));
        const uint32_t sub = s.AddFolder(inbox, QStringLiteral("Sub"));
        for (int i = 1; i <= 6; ++i)
            s.AddMessage(i <= 4 ? inbox : sub, QStringLiteral("Item %1").arg(i),
                         QStringLiteral("Line one\nFrom here\n>From there\n>>From x\nFromage\n\nFrom"));
        store = &s.Open();
    }
    // The whole store saved to PST by a fake engine that follows script,
    // split at split bytes when that is not 0.
    CSaveRunResult SavePst(const QStringList& script, int64_t split, const QString& dest)
    {
        QTemporaryDir engineDir;
        UseFakeEngineScript(engineDir, script);
        store->m_engineLink.m_strEnginePath = QStringLiteral(FAKE_ENGINE_PATH);
        SetPstSplitThresholdForTests(split);
        ExportTestApp();
        CSaveRun run(*store);
        run.m_hStartItem = store->m_hRootItem;
        run.m_nSaveType = kSaveTypePst;
        run.m_nSplitCode = split ? 1 : 0;
        run.m_strSaveFolder = dest;
        run.m_pComposer = &composer;
        const CSaveRunResult result = run.Run();
        SetPstSplitThresholdForTests(0);
        qunsetenv("QUORLIN_FAKE_ENGINE_SCRIPT");
        return result;
    }
    QStringList Emls(const QTemporaryDir& dir)
    {
        QStringList names;
        for (const auto& [path, bytes] : FilesBelow(dir.path()))
            names << path;
        return names;
    }

    CScannedStore s;
    uint32_t inbox = 0;
    COstStore* store = nullptr;
    CTestComposer composer;
};

TEST_F(SaveRunMechanics, EmlFilesParseAndASecondRunReplacesNothing)
{
    QTemporaryDir dest;
    CSaveRunResult result = Save(*store, store->m_hRootItem, dest.path(), &composer);
    EXPECT_EQ(result.m_nSaved, 6u);
    EXPECT_TRUE(result.m_notSaved.empty());
    const std::map<QString, QByteArray> first = FilesBelow(dest.path());
    ASSERT_EQ(first.size(), 6u);
    EXPECT_EQ(first.count("Inbox/1.eml") + first.count("Inbox/Sub/6.eml"), 2u);
    const QString script = QStringLiteral(
        "import sys, email, email.policy\n"
        "for p in sys.argv[1:]:\n"
        "    m = email.message_from_binary_file(open(p, 'rb'), policy=email.policy.default)\n"
        "    assert not m.defects, m.defects\n"
        "    print(m['subject'])\n");
    QStringList paths;
    for (const auto& [path, bytes] : first)
        paths << dest.filePath(path);
    EXPECT_EQ(Python(script, paths).split('\n').size(), 6);

    result = Save(*store, store->m_hRootItem, dest.path(), &composer);
    EXPECT_EQ(result.m_nSaved, 6u);
    const std::map<QString, QByteArray> second = FilesBelow(dest.path());
    EXPECT_EQ(second.size(), 12u);
    EXPECT_EQ(second.count("Inbox/1(1).eml"), 1u);
    for (const auto& [path, bytes] : first)
        EXPECT_EQ(second.at(path), bytes) << path.toStdString();
}

TEST_F(SaveRunMechanics, FailuresAreReportedAndTheRestSaved)
{
    composer.m_strFailSubject = QStringLiteral("Item 3");
    QTemporaryDir dest;
    const CSaveRunResult result = Save(*store, store->m_hRootItem, dest.path(), &composer);
    EXPECT_EQ(result.m_nSaved, 5u);
    EXPECT_EQ(FilesBelow(dest.path()).size(), 5u);
    ASSERT_EQ(result.m_notSaved.size(), 1u);
    EXPECT_EQ(result.m_notSaved[0].folder, "Inbox");
    EXPECT_EQ(result.m_notSaved[0].item, "Item 3: Item 3");
    EXPECT_EQ(result.m_notSaved[0].reason, "Composition failed on purpose");
    const QString report = FormatSaveReport(result);
    EXPECT_TRUE(report.contains("5 item(s) saved to " + dest.path()));
    EXPECT_TRUE(report.contains("Inbox | Item 3: Item 3 | Composition failed on purpose"));
}

TEST_F(SaveRunMechanics, CancelLeavesWholeFilesOnly)
{
    for (int type : {kSaveTypeEml, kSaveTypeMbox}) {
        QTemporaryDir dest;
        const CSaveRunResult result
            = Save(*store, store->m_hRootItem, dest.path(), &composer, type, [](uint32_t saved) { return saved >= 3; });
        EXPECT_TRUE(result.m_bCancelled);
        EXPECT_EQ(result.m_nSaved, 3u);
        EXPECT_TRUE(FormatSaveReport(result).startsWith("Saving was cancelled."));
        const std::map<QString, QByteArray> files = FilesBelow(dest.path());
        if (type == kSaveTypeEml) {
            EXPECT_EQ(files.size(), 3u);
            for (const auto& [path, bytes] : files)
                EXPECT_TRUE(path.endsWith(".eml") && bytes.endsWith("From")) << path.toStdString();
        } else {
            ASSERT_EQ(files.size(), 1u);
            EXPECT_EQ(Python("import mailbox, sys\nprint(len(mailbox.mbox(sys.argv[1])))", {result.m_strMboxPath}),
                      "3");
        }
    }
}

// The engine reads each item's sender and subject from the private work
// folder: that file goes when the run ends, the engine closed.
TEST_F(SaveRunMechanics, AnEngineRunLeavesNoItemInfoBehind)
{
    QTemporaryDir engineDir;
    UseFakeEngineScript(engineDir, {QStringLiteral("log ") + engineDir.filePath("records.bin")});
    store->m_engineLink.m_strEnginePath = QStringLiteral(FAKE_ENGINE_PATH);
    QTemporaryDir dest;
    const CSaveRunResult result = Save(*store, store->m_hRootItem, dest.path(), &composer, kSaveTypePst);
    qunsetenv("QUORLIN_FAKE_ENGINE_SCRIPT");
    int converted = 0;
    for (const CEngineFrame& frame : ReadEngineLog(engineDir.filePath("records.bin")))
        converted += frame.kind == ENGINE_CMD_CONVERT ? 1 : 0;
    EXPECT_EQ(converted, 6);
    EXPECT_EQ(result.m_nSaved, 6u);
    EXPECT_FALSE(QFile::exists(GetProgramTempFolder() + QStringLiteral("11comtextjj.t")));
}

TEST_F(SaveRunMechanics, MboxIsReadBackExactlyByPythonAndGMime)
{
    QTemporaryDir dest;
    const CSaveRunResult result = Save(*store, s.Find({"Inbox"}), dest.path(), &composer, kSaveTypeMbox);
    EXPECT_EQ(result.m_nSaved, 6u);
    EXPECT_EQ(result.m_strMboxPath, dest.filePath("Inbox.mbox"));
    // mboxrd: one ">" comes off each line that reads "From " after ">"s.
    const QString script = QStringLiteral(
        "import mailbox, re, sys, email, email.policy\n"
        "box = mailbox.mbox(sys.argv[1])\n"
        "for m in box:\n"
        "    raw = re.sub(rb'(?m)^>(>*From )', rb'\\1', m.as_bytes())\n"
        "    msg = email.message_from_bytes(raw, policy=email.policy.default)\n"
        "    body = msg.get_content()\n"
        "    print(msg['subject'], repr(body.rstrip('\\r\\n').replace('\\r\\n', '\\n')))\n");
    const QStringList lines = Python(script, {result.m_strMboxPath}).split('\n');
    ASSERT_EQ(lines.size(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(lines[i].toStdString(),
                  QStringLiteral("Item %1 'Line one\\nFrom here\\n>From there\\n>>From x\\nFromage\\n\\nFrom'")
                      .arg(i + 1)
                      .toStdString());

    g_mime_init();
    GMimeStream* stream = g_mime_stream_fs_open(QFile::encodeName(result.m_strMboxPath).constData(), O_RDONLY, 0,
                                                nullptr);
    ASSERT_NE(stream, nullptr);
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    g_mime_parser_set_format(parser, GMIME_FORMAT_MBOX);
    int count = 0;
    while (!g_mime_parser_eos(parser)) {
        GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
        if (!message)
            break;
        EXPECT_EQ(QString::fromUtf8(g_mime_message_get_subject(message)), QStringLiteral("Item %1").arg(++count));
        g_object_unref(message);
    }
    EXPECT_EQ(count, 6);
    g_object_unref(parser);
    g_object_unref(stream);
}

TEST_F(SaveRunMechanics, UnavailableTargetsAndBadDestinationsWriteNothing)
{
    QTemporaryDir dest;
    CSaveRunResult result = Save(*store, store->m_hRootItem, dest.path(), nullptr);
    EXPECT_FALSE(result.m_bStarted);
    EXPECT_EQ(FormatSaveReport(result), "EML file output is not available yet.");
    result = Save(*store, store->m_hRootItem, dest.filePath("missing"), &composer);
    EXPECT_FALSE(result.m_bStarted);
    EXPECT_TRUE(result.m_strError.startsWith("The destination folder cannot be written"));
    EXPECT_TRUE(FilesBelow(dest.path()).empty());
    EXPECT_EQ(composer.m_nComposed, 0);
}

TEST_F(SaveRunMechanics, SelectedRowsSaveExactlyThoseRows)
{
    // The rows the item list would hand over: the second and fourth message.
    std::vector<CSaveRow> rows;
    store->m_messageNodeSink = [&](int64_t bidData, uint32_t nid, int64_t bidSub, uint8_t) {
        rows.push_back({{nid, static_cast<uint64_t>(bidData), static_cast<uint64_t>(bidSub)}, 0});
    };
    store->LoadFolderMessages(s.Find({"Inbox"}), nullptr, 0, 0, nullptr);
    store->m_messageNodeSink = nullptr;
    ASSERT_EQ(rows.size(), 4u);
    ExportTestApp();
    CSaveRun run(*store);
    run.m_hStartItem = s.Find({"Inbox"});
    run.m_rows = {rows[1], rows[3]};
    run.m_nSaveType = kSaveTypeEml;
    QTemporaryDir dest;
    run.m_strSaveFolder = dest.path();
    run.m_pComposer = &composer;
    const CSaveRunResult result = run.Run();
    EXPECT_EQ(result.m_nSaved, 2u);
    const QString script = QStringLiteral(
        "import sys, email\nfor p in sorted(sys.argv[1:]): print(email.message_from_binary_file(open(p,'rb'))['subject'])");
    QStringList paths;
    for (const auto& [path, bytes] : FilesBelow(dest.path()))
        paths << dest.filePath(path);
    EXPECT_EQ(Python(QStringLiteral("import sys, email, email.header\n"
                                    "for p in sorted(sys.argv[1:]):\n"
                                    "    h = email.message_from_binary_file(open(p,'rb'))['subject']\n"
                                    "    print(str(email.header.make_header(email.header.decode_header(h))))"),
                     paths),
              "Item 2\nItem 4");
}

// The items the end box counts as not saved: a folder's line counts them all.
uint32_t NotSavedCount(const CSaveRunResult& result)
{
    uint32_t count = 0;
    for (const CNotSavedItem& item : result.m_notSaved)
        count += item.count;
    return count;
}

// Block debris of the raw scan is no item: the run passes over it as the
// listing does, so neither the progress total nor what a stop leaves counts
// it. Saved and not saved add up to every item, the recovered one included,
// whether the run ends or its engine dies on the third item.
TEST(SaveRun, CountsAreOfItemsNotOfBlockDebris)
{
    CScannedStore s;
    const uint32_t inbox = s.AddFolder(kTop, QStringLiteral("Inbox"));
    for (int i = 1; i <= 5; ++i)
        s.AddMessage(inbox, QStringLiteral("Item %1").arg(i));
    s.AddDeletedMessage(inbox, QStringLiteral("Recovered"));
    for (int i = 0; i < 4; ++i)
        s.AddDeletedMessage(inbox, QString());
    COstStore& store = s.Open();
    constexpr uint32_t kItems = 6;
    // The raw scan hands over the recovered item and the four of debris.
    int lost = 0;
    store.m_messageNodeSink = [&](int64_t, uint32_t, int64_t, uint8_t flag) { lost += flag != 0; };
    store.LoadFolderMessages(s.Find({QStringLiteral("Inbox")}), nullptr, 0, 0, nullptr);
    store.m_messageNodeSink = nullptr;
    ASSERT_EQ(lost, 5);

    const std::unique_ptr<CMessageWriter> composer = MakeItemComposer(nullptr);
    QTemporaryDir dest;
    const CSaveRunResult full = Save(store, store.m_hRootItem, dest.path(), composer.get());
    const QString fullReport = FormatSaveReport(full);
    EXPECT_EQ(full.m_nSaved, kItems) << fullReport.toStdString();
    EXPECT_TRUE(full.m_notSaved.empty()) << fullReport.toStdString();
    EXPECT_EQ(store.m_nSaveTotal, kItems);
    QStringList paths;
    for (const auto& [path, bytes] : FilesBelow(dest.path()))
        paths << dest.filePath(path);
    EXPECT_EQ(Python(QStringLiteral("import sys, email\n"
                                    "print('|'.join(sorted(str(email.message_from_binary_file(open(p, 'rb'))"
                                    "['subject']) for p in sys.argv[1:])))"),
                     paths),
              "Item 1|Item 2|Item 3|Item 4|Item 5|Recovered");

    QTemporaryDir engineDir, pstDest;
    UseFakeEngineScript(engineDir, {"reply created", "die-at-convert 3"});
    store.m_engineLink.m_strEnginePath = QStringLiteral(FAKE_ENGINE_PATH);
    const CSaveRunResult stopped = Save(store, store.m_hRootItem, pstDest.path(), composer.get(), kSaveTypePst);
    qunsetenv("QUORLIN_FAKE_ENGINE_SCRIPT");
    const QString report = FormatSaveReport(stopped);
    EXPECT_FALSE(stopped.m_bCancelled);
    EXPECT_EQ(stopped.m_nSaved + NotSavedCount(stopped), kItems) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("%1 item(s) not saved:").arg(kItems - stopped.m_nSaved)))
        << report.toStdString();
    EXPECT_EQ(store.m_nSaveTotal, kItems);
}

// Outputs that went to the next free name, their own taken meanwhile by
// another program, are named in the end box: by folder, in the order
// written, a long list cut short. They are saved items like any other.
TEST(SaveRun, OutputsUnderTheNextFreeNameAreNamedByFolder)
{
    CScannedStore s;
    COstStore& store = InboxForTheFakeEngine(s, 13);
    // The engine is told where to write and the folder, then converts each
    // item, saying where it wrote all but the last.
    QStringList script{"reply answer 1", "reply answer 1"};
    for (int i = 1; i <= 12; ++i)
        script << QStringLiteral("reply strings /%1/%2(1).msg|%3; answer 1")
                      .arg(i < 12 ? "a" : "b")
                      .arg(i)
                      .arg(kOutputNamedText);
    QTemporaryDir engineDir, dest;
    UseFakeEngineScript(engineDir, script);
    CComposeAhead::PinWorkersForTests(0);
    const std::unique_ptr<CMessageWriter> composer = MakeItemComposer(nullptr);
    const CSaveRunResult result =
        Save(store, s.Find({QStringLiteral("Inbox")}), dest.path(), composer.get(), kSaveTypeMsg);
    CComposeAhead::PinWorkersForTests(-1);
    qunsetenv("QUORLIN_FAKE_ENGINE_SCRIPT");
    const QString report = FormatSaveReport(result);
    EXPECT_EQ(result.m_nSaved, 13u) << report.toStdString();
    EXPECT_TRUE(result.m_notSaved.empty()) << report.toStdString();
    const QString note = kOutputNamedText + QStringLiteral(", as another program took the name chosen meanwhile: ");
    EXPECT_EQ(result.m_notes,
              QStringList({note + "1(1).msg, 2(1).msg, 3(1).msg, 4(1).msg, 5(1).msg, 6(1).msg, 7(1).msg, 8(1).msg, "
                                  "9(1).msg, 10(1).msg and 1 more in /a",
                           note + "12(1).msg in /b"}))
        << report.toStdString();
    EXPECT_TRUE(report.contains(result.m_notes.join(QLatin1Char('\n')) + QStringLiteral("\n13 item(s) saved to ")))
        << report.toStdString();
}

// The engine dies while it writes the PST, or cannot finish its files at a
// split and at the end: no item in a file never finished counts as saved,
// the box says the file could not be finished, saved and not saved add up to
// every item, and no unfinished file keeps the name of a finished one.
TEST_F(SaveRunMechanics, PstTheEngineNeverFinishedSavesNothingAndLosesItsName)
{
    const struct
    {
        const char* what;
        QStringList script;
        int64_t split;
    } cases[] = {
        {"engine killed", {"reply created", "die-at-convert 3"}, 0},
        {"split, no file finished",
         {"close-answer 0", "reply created", "reply size 5000", "reply size 5000", "reply size 5000"}, 3000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dest;
        const CSaveRunResult result = SavePst(c.script, c.split, dest.path());

        const QString report = FormatSaveReport(result);
        EXPECT_EQ(result.m_nSaved, 0u) << report.toStdString();
        EXPECT_EQ(NotSavedCount(result), 6u) << report.toStdString();
        EXPECT_TRUE(report.contains("6 item(s) not saved:")) << report.toStdString();
        EXPECT_TRUE(result.m_pstFiles.isEmpty());
        EXPECT_TRUE(report.contains("could not be finished")) << report.toStdString();
        const QStringList left = QDir(dest.path()).entryList(QDir::Files);
        EXPECT_GE(left.size(), c.split ? 2 : 1) << left.join('|').toStdString();
        for (const QString& name : left)
            EXPECT_TRUE(QRegularExpression("^SYNTHETIC(\\(\\d+\\))?\\.PST\\.unfinished$").match(name).hasMatch())
                << name.toStdString();
        // Only the item the engine died on has a line of its own; the items
        // after it, and those in a file never finished, are counted.
        int itemLines = 0;
        for (const CNotSavedItem& item : result.m_notSaved) {
            if (!item.item.isEmpty())
                ++itemLines;
            else
                EXPECT_TRUE(item.reason.startsWith(QStringLiteral("%1 item(s) ").arg(item.count)))
                    << item.reason.toStdString();
        }
        EXPECT_LE(itemLines, 1) << report.toStdString();
    }
}

// The engine makes its PST file but cannot write even the file's start (a
// full disk, a file size limit below a PST's header), at the run's start or
// at a split, or finds no room for a file at all: the run stops as for an
// item that found no room. The box says why, every item not saved is counted
// by its folder (none is the file's report), and a file never written keeps
// no name a finished one has. An engine that cannot start for another reason
// has written nothing, and one line says so.
TEST_F(SaveRunMechanics, APstFileTheEngineCouldNotStartIsSetAside)
{
    const QString otherReason = QStringLiteral("Unable to create the PST file: Permission denied");
    const struct
    {
        const char* what;
        QStringList script;
        int64_t split;
        QString reason;
        uint32_t saved;
        QStringList files;
    } cases[] = {
        {"file made, its start not written", {"reply created; unwritten 0 " + kDestinationFileTooLargeText}, 0,
         kDestinationFileTooLargeText, 0, {"SYNTHETIC.PST.unfinished"}},
        {"no room for a file", {"reply strings SYNTHETIC.PST|" + kDestinationFullText + "; answer 0"}, 0,
         kDestinationFullText, 0, {}},
        {"next file of a split", {"reply created; unwritten 1 " + kDestinationFullText, "reply size 5000"}, 3000,
         kDestinationFullText, 1, {"SYNTHETIC(1).PST.unfinished", "SYNTHETIC.PST"}},
        {"no file, another reason", {"reply strings SYNTHETIC.PST|" + otherReason + "; answer 0"}, 0, otherReason, 0,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dest;
        const CSaveRunResult result = SavePst(c.script, c.split, dest.path());

        const QString report = FormatSaveReport(result);
        EXPECT_EQ(QDir(dest.path()).entryList(QDir::Files, QDir::Name).join('|').toStdString(),
                  c.files.join('|').toStdString())
            << report.toStdString();
        if (c.reason == otherReason) {
            EXPECT_FALSE(result.m_bStarted);
            EXPECT_EQ(report, "SYNTHETIC.PST: " + otherReason);
            continue;
        }
        EXPECT_TRUE(result.m_bStarted);
        EXPECT_EQ(result.m_strError, "Saving stopped: " + c.reason) << report.toStdString();
        EXPECT_EQ(result.m_nSaved, c.saved) << report.toStdString();
        EXPECT_EQ(NotSavedCount(result), 6u - c.saved) << report.toStdString();
        for (const CNotSavedItem& item : result.m_notSaved)
            EXPECT_TRUE(item.item.isEmpty() && item.reason.endsWith("saving stopped before them"))
                << item.item.toStdString() << " | " << item.reason.toStdString();
        const bool unfinished = !c.files.filter(".unfinished").isEmpty();
        EXPECT_EQ(report.contains("could not be finished (" + c.reason + "); what was written to it is kept as "),
                  unfinished)
            << report.toStdString();
        EXPECT_EQ(result.m_pstFiles.size(), c.saved) << report.toStdString();
    }
}

// The run's engine ends between two items, or on one: a format of one file
// per item loses no more than that item. A new engine takes the next ones,
// and the box says what happened without calling the run stopped.
TEST_F(SaveRunMechanics, AnEngineThatEndsIsStartedAgainForTheNextItems)
{
    const struct
    {
        const char* script;
        uint32_t saved;
        const char* lost;
    } cases[] = {
        {"die-after-convert 4", 6, nullptr},
        {"die-subject Item 3", 5, "Item 3: Item 3"},
    };
    for (int type : {kSaveTypeMsg, kSaveTypeTxt}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.script) + " " + std::to_string(type));
            QTemporaryDir engineDir, dest;
            UseFakeEngineScript(engineDir, {"convert-output", c.script});
            store->m_engineLink.m_strEnginePath = QStringLiteral(FAKE_ENGINE_PATH);
            const CSaveRunResult result = Save(*store, store->m_hRootItem, dest.path(), &composer, type);
            qunsetenv("QUORLIN_FAKE_ENGINE_SCRIPT");
            const QString report = FormatSaveReport(result);
            EXPECT_EQ(result.m_nSaved, c.saved) << report.toStdString();
            EXPECT_EQ(FilesBelow(dest.path()).size(), c.saved) << report.toStdString();
            EXPECT_TRUE(result.m_strError.isEmpty()) << report.toStdString();
            EXPECT_FALSE(report.contains("stopped:")) << report.toStdString();
            EXPECT_TRUE(report.contains("The conversion engine stopped and was started again")) << report.toStdString();
            ASSERT_EQ(result.m_notSaved.size(), c.lost ? 1u : 0u) << report.toStdString();
            if (c.lost) {
                EXPECT_EQ(result.m_notSaved[0].item, c.lost);
            }
        }
    }
}

// A cancel while the engine converts an item stops the run's wait, not the
// engine: whatever the engine still writes is counted, and the PDF route's
// page leaves with the cancelled item, so no output stays that the end box
// does not count as saved.
TEST_F(SaveRunMechanics, CancelDuringAConversionLeavesNoUncountedOutput)
{
    for (int type : {kSaveTypeMsg, kSaveTypePdf}) {
        SCOPED_TRACE(type);
        QTemporaryDir engineDir, dest;
        const QString log = engineDir.filePath("records.bin");
        UseFakeEngineScript(engineDir, {"log " + log, "convert-delay 400", "convert-output"});
        store->m_engineLink.m_strEnginePath = QStringLiteral(FAKE_ENGINE_PATH);
        // Cancelled once the engine has the first item in hand.
        const CSaveRunResult result = Save(*store, store->m_hRootItem, dest.path(), &composer, type, [&](uint32_t) {
            for (const CEngineFrame& frame : ReadEngineLog(log))
                if (frame.kind == ENGINE_CMD_CONVERT)
                    return true;
            return false;
        });
        qunsetenv("QUORLIN_FAKE_ENGINE_SCRIPT");
        EXPECT_TRUE(result.m_bCancelled);
        const std::map<QString, QByteArray> files = FilesBelow(dest.path());
        QStringList names;
        for (const auto& [path, bytes] : files)
            names << path;
        EXPECT_EQ(files.size(), result.m_nSaved) << names.join('|').toStdString() << "\n"
                                                 << FormatSaveReport(result).toStdString();
        EXPECT_LE(result.m_nSaved, 1u);
    }
}

// An engine converts an item for long, or never answers: the run's own on
// one processor, a worker's on two. The run waits for it, the window's
// events dispatched all the while (the cancel poll is the program's pump),
// also after the cancel, which ends the run within about a second, the
// engines with it, reporting the items saved before and leaving no output
// of the item. A PST engine ended so never finishes its file: nothing
// counts as saved.
TEST(SaveRun, AWorkersSlowOrSilentEngineLeavesTheRunLiveAndCancellable)
{
    CScannedStore s;
    // Enough for a worker, whose engine converts all but its first item.
    COstStore& store = InboxForTheFakeEngine(s, 20);
    store.m_engineLink.m_nReadyTimeoutMs = 60000;
    const struct
    {
        int cores;
        int type;
        const char* script;
    } cases[] = {
        {1, kSaveTypeMsg, "sleep-subject 10000 Item 10"}, {1, kSaveTypeMsg, "hang-subject Item 10"},
        {2, kSaveTypeMsg, "sleep-subject 10000 Item 10"}, {2, kSaveTypeMsg, "hang-subject Item 10"},
        {1, kSaveTypePst, "hang-subject Item 10"},        {2, kSaveTypePst, "hang-subject Item 10"},
    };
    for (const auto& [cores, type, script] : cases) {
        SCOPED_TRACE(std::to_string(cores) + " " + std::to_string(type) + " " + script);
        CComposeAhead::PinWorkersForTests(cores - 1);
        QTemporaryDir engineDir, dest;
        // The PST engine makes its file.
        UseFakeEngineScript(engineDir, type == kSaveTypePst ? QStringList{"reply created", script}
                                                            : QStringList{"convert-output", script});
        ExportTestApp();
        CSaveRun run(store);
        run.m_hStartItem = store.m_hRootItem;
        run.m_nSaveType = type;
        run.m_strSaveFolder = dest.path();
        const std::unique_ptr<CMessageWriter> composer = MakeItemComposer(&run);
        run.m_pComposer = composer.get();
        uint32_t saved = 0;
        int pollsWaiting = 0;
        int pollsAfterCancel = 0;
        QElapsedTimer sinceCancel;
        // Saved, with a PST's items on their way to the engine.
        run.m_progress = [&](uint32_t count) {
            if (count != saved)
                pollsWaiting = 0;
            saved = count;
        };
        // The user cancels once the window has been pumped a while with
        // item 10 on its way and nothing moving.
        run.m_cancel = [&] {
            if (sinceCancel.isValid())
                ++pollsAfterCancel;
            else if (saved >= 9 && ++pollsWaiting == 25)
                sinceCancel.start();
            return sinceCancel.isValid();
        };
        const CSaveRunResult result = run.Run();
        const qint64 cancelToEnd = sinceCancel.isValid() ? sinceCancel.elapsed() : -1;
        CComposeAhead::PinWorkersForTests(-1);
        qunsetenv("QUORLIN_FAKE_ENGINE_SCRIPT");
        const QString report = FormatSaveReport(result);
        EXPECT_TRUE(result.m_bCancelled) << report.toStdString();
        // About a second, with room for a busy machine.
        EXPECT_GE(cancelToEnd, 0);
        EXPECT_LT(cancelToEnd, 3000);
        // Where the run's own engine has the item, it is given its while to
        // answer, and the window is served meanwhile.
        if (cores == 1 || type == kSaveTypePst) {
            EXPECT_GT(pollsAfterCancel, 0);
        }
        if (type == kSaveTypePst) {
            EXPECT_EQ(result.m_nSaved, 0u) << report.toStdString();
            EXPECT_TRUE(report.contains("could not be finished")) << report.toStdString();
            EXPECT_FALSE(report.contains(kEngineNoContactText)) << report.toStdString();
            EXPECT_TRUE(result.m_pstFiles.isEmpty());
            continue;
        }
        EXPECT_EQ(result.m_nSaved, 9u) << report.toStdString();
        EXPECT_TRUE(report.contains("9 item(s) saved")) << report.toStdString();
        EXPECT_EQ(FilesBelow(dest.path()).size(), 9u);
    }
}

// PST items go to the engine ahead of its answers, as many as kPstItemsAhead
// (8); the next one waits for room, and a cancel seen there stops the run
// with that item in hand: it is listed as not saved, as the items on their
// way are (the engine never answers from item 10 on), so every item the
// run took is saved or listed. The file is never finished: the items in it
// are not saved either.
TEST(SaveRun, ACancelWhilePstItemsWaitForRoomListsTheItemInHand)
{
    constexpr uint32_t kWaiting = 18;
    CScannedStore s;
    COstStore& store = InboxForTheFakeEngine(s, 20);
    QTemporaryDir engineDir, dest;
    UseFakeEngineScript(engineDir, {"reply created", "hang-subject Item 10"});
    // Items are sent ahead as workers compose them.
    CComposeAhead::PinWorkersForTests(1);
    const std::unique_ptr<CMessageWriter> composer = MakeItemComposer(nullptr);
    ExportTestApp();
    CSaveRun run(store);
    run.m_hStartItem = store.m_hRootItem;
    run.m_nSaveType = kSaveTypePst;
    run.m_strSaveFolder = dest.path();
    run.m_pComposer = composer.get();
    run.m_cancel = [&] { return store.m_nSavedCount >= kWaiting; };
    const CSaveRunResult result = run.Run();
    CComposeAhead::PinWorkersForTests(-1);
    qunsetenv("QUORLIN_FAKE_ENGINE_SCRIPT");
    const std::string report = FormatSaveReport(result).toStdString();
    EXPECT_TRUE(result.m_bCancelled) << report;
    EXPECT_EQ(store.m_nSavedCount, kWaiting) << report;
    uint32_t listed = 0;
    QStringList cancelled;
    for (const CNotSavedItem& item : result.m_notSaved) {
        listed += item.count;
        if (item.reason == QLatin1String("Saving was cancelled while the item was being converted"))
            cancelled << item.item;
    }
    EXPECT_EQ(result.m_nSaved + listed, kWaiting) << report;
    QStringList expected;
    for (uint32_t number = 10; number <= kWaiting; ++number)
        expected << QStringLiteral("Item %1: Item %1").arg(number);
    EXPECT_EQ(cancelled.join(QLatin1Char('\n')).toStdString(), expected.join(QLatin1Char('\n')).toStdString());
}

// The user cancels while a big item is being composed, with the items
// before it delivered or still in a worker's batch. The window is served
// meanwhile: the cancel is asked by an event posted to it once the item is
// held, which only the run's pump can hand over. The run ends without
// waiting for the big item (the test lets it go only after the run), and
// the end report and the output hold exactly the items delivered before the
// cancel, each whole. A worker, not the run's thread, which is the window's,
// has the big item however few the cores and short the folder: the run
// waits before taking it until one does.
TEST(SaveRun, ACancelWhileABigItemIsComposedEndsTheRunWithoutIt)
{
    constexpr int kItems = 50;
    constexpr uint32_t kHeldAt = 6;
    CScannedStore s;
    const uint32_t inbox = s.AddFolder(kTop, QStringLiteral("Inbox"));
    for (int i = 0; i < kItems; ++i) {
        if (i == int(kHeldAt))
            s.AddMailItem(inbox, BigItem(false));
        else
            s.AddMessage(inbox, QStringLiteral("Item %1").arg(i, 2, 10, QLatin1Char('0')));
    }
    // A folder too short to repay a worker, the big item its first.
    const uint32_t shortFolder = s.AddFolder(kTop, QStringLiteral("Short"));
    s.AddMailItem(shortFolder, BigItem(false));
    s.AddMessage(shortFolder, QStringLiteral("Item 01"));
    COstStore& store = s.Open();
    const struct
    {
        int type;
        int workers;
        const char* folder;
        uint32_t heldAt;
    } cases[] = {
        {kSaveTypeEml, 3, "Inbox", kHeldAt},
        {kSaveTypeMbox, 2, "Inbox", kHeldAt},
        // A lone worker, beside which the run's thread would compose too.
        {kSaveTypeEml, 1, "Inbox", kHeldAt},
        // No core to spare, where the run's thread would compose each item.
        {kSaveTypeEml, 0, "Inbox", kHeldAt},
        {kSaveTypeMbox, 0, "Short", 0},
    };
    for (const auto& [type, workers, folder, heldAt] : cases) {
        SCOPED_TRACE(std::to_string(type) + " " + std::to_string(workers) + " " + folder);
        CComposeAhead::PinWorkersForTests(workers);
        const auto unpin = qScopeGuard([] { CComposeAhead::PinWorkersForTests(-1); });
        QTemporaryDir dest;
        CHoldingFilter filter;
        CNotingComposer composer(filter);
        bool posted = false;
        bool served = false;
        const HTREEITEM start = s.Find({QString::fromLatin1(folder)});
        ASSERT_TRUE(start);
        const CSaveRunResult result = Save(store, start, dest.path(), &composer, type, [&](uint32_t) {
            // The window's pump, as the main window's cancel poll is.
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            if (!posted && filter.Held()) {
                posted = true;
                QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { served = true; }, Qt::QueuedConnection);
            }
            return served;
        });
        EXPECT_TRUE(served);
        EXPECT_TRUE(filter.EndedByStop());
        filter.Release();
        EXPECT_NE(filter.HeldOn(), std::this_thread::get_id());
        EXPECT_EQ(composer.HeldPath().toStdString(), "");

        const QString report = FormatSaveReport(result);
        EXPECT_TRUE(result.m_bCancelled);
        EXPECT_LE(result.m_nSaved, heldAt);
        EXPECT_TRUE(report.startsWith(QStringLiteral("Saving was cancelled.\n%1 item(s) saved to ").arg(result.m_nSaved)))
            << report.toStdString();
        EXPECT_FALSE(report.contains(QStringLiteral("not saved"))) << report.toStdString();
        const std::map<QString, QByteArray> files = FilesBelow(dest.path());
        EXPECT_EQ(files.size(), type == kSaveTypeMbox ? 1u : result.m_nSaved);
        QStringList subjects;
        for (const auto& [path, bytes] : files)
            for (const QByteArray& line : bytes.split('\n'))
                if (line.startsWith("Subject: "))
                    subjects << QString::fromUtf8(line.mid(9).trimmed());
        subjects.sort();
        QStringList delivered;
        for (uint32_t i = 0; i < result.m_nSaved; ++i)
            delivered << QStringLiteral("Item %1").arg(i, 2, 10, QLatin1Char('0'));
        EXPECT_EQ(subjects.join(QLatin1Char('|')).toStdString(), delivered.join(QLatin1Char('|')).toStdString());
        EXPECT_EQ(FilesBelow(store.m_strWorkFolder).size(), 0u);
    }
}

// The engine takes output paths of fewer than 300 characters: an engine
// format's folder deeper than that is not made, and its items are reported
// once, with the folder, instead of failing one by one.
TEST(SaveRun, EngineFoldersPastTheEnginesPathLimitAreReportedOnce)
{
    CScannedStore s;
    const uint32_t inbox = s.AddFolder(kTop, QStringLiteral("Inbox"));
    const uint32_t middle = s.AddFolder(inbox, QString(120, QLatin1Char('m')));
    const uint32_t deep = s.AddFolder(middle, QString(150, QLatin1Char('d')));
    s.AddMessage(middle, QStringLiteral("fits"));
    s.AddMessage(deep, QStringLiteral("deep 1"));
    s.AddMessage(deep, QStringLiteral("deep 2"));
    COstStore& store = s.Open();
    QTemporaryDir engineDir, dest;
    UseFakeEngineScript(engineDir, {});
    store.m_engineLink.m_strEnginePath = QStringLiteral(FAKE_ENGINE_PATH);
    CTestComposer composer;
    const CSaveRunResult result = Save(store, store.m_hRootItem, dest.path(), &composer, kSaveTypeMsg);
    qunsetenv("QUORLIN_FAKE_ENGINE_SCRIPT");

    const QString report = FormatSaveReport(result);
    ASSERT_LT(dest.path().size(), 80) << "the test's temporary folder is too deep";
    EXPECT_EQ(result.m_nSaved, 1u) << report.toStdString();
    ASSERT_EQ(result.m_notSaved.size(), 1u) << report.toStdString();
    EXPECT_EQ(result.m_notSaved[0].count, 2u);
    EXPECT_TRUE(result.m_notSaved[0].folder.endsWith(QString(150, QLatin1Char('d'))));
    EXPECT_TRUE(result.m_notSaved[0].reason.contains("could not be made")) << report.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dest.filePath("Inbox/" + QString(120, 'm') + "/" + QString(150, 'd'))));
}

// A write the file system refuses (the file size limit, in a child process)
// is said as such, for this and every later message, and leaves an MBOX of
// the whole messages.
TEST(MboxFile, AFailedWriteLeavesTheLastWholeMessage)
{
    QTemporaryDir dir;
    const QString eml = dir.filePath("m.eml");
    QFile file(eml);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Subject: s\r\n\r\n" + QByteArray(1000, 'x') + "\r\n");
    file.close();
    const QString mboxPath = dir.filePath("out.mbox");
    const pid_t child = fork();
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{3500, 3500};
        setrlimit(RLIMIT_FSIZE, &limit);
        CMboxFile mbox;
        if (!mbox.Create(mboxPath))
            _exit(100);
        int appended = 0;
        QString reason;
        while (appended < 10 && mbox.Append(eml, &reason))
            ++appended;
        const QString refused = reason;
        const bool refusedLater = !mbox.Append(eml, &reason) && !mbox.IsWritable() && reason == refused;
        mbox.Close();
        _exit(refused == kDestinationFileTooLargeText && refusedLater ? appended : 101);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    const int appended = WEXITSTATUS(status);
    ASSERT_EQ(appended, 3);
    const qint64 whole = kMboxSeparator.size() + QFileInfo(eml).size() + 2;
    EXPECT_EQ(QFileInfo(mboxPath).size(), appended * whole);
    EXPECT_EQ(Python("import mailbox, sys\nprint(len(mailbox.mbox(sys.argv[1])))", {mboxPath}), "3");
}

// Each message appended from its file, and as the bytes a worker read back:
// the same MBOX either way.
TEST(MboxFile, PiecesAndEscapingAcrossReadBoundaries)
{
    QTemporaryDir dir;
    auto appendOnce = [&](const QByteArray& content, bool fromBytes) {
        const QString eml = dir.filePath("in.eml");
        QFile::remove(eml);
        QFile file(eml);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        const QString out = dir.filePath("out.mbox");
        QFile::remove(out);
        CMboxFile mbox;
        EXPECT_TRUE(mbox.Create(out));
        QString reason;
        EXPECT_TRUE(fromBytes ? mbox.Append(content, &reason) : mbox.Append(eml, &reason)) << reason.toStdString();
        EXPECT_TRUE(mbox.Close());
        QFile read(out);
        EXPECT_TRUE(read.open(QIODevice::ReadOnly));
        return read.readAll();
    };
    auto append = [&](const QByteArray& content) {
        const QByteArray fromFile = appendOnce(content, false);
        EXPECT_EQ(appendOnce(content, true), fromFile);
        return fromFile;
    };
    EXPECT_EQ(append(QByteArray()), kMboxSeparator + "\r\n");
    // "From " starting a line right at the end of the first 64 KB piece.
    const QByteArray head = QByteArray(65536 - 3, 'a') + "\r\n";
    EXPECT_EQ(append(head + "From x\r\n>From y"), kMboxSeparator + head + ">From x\r\n>>From y\r\n");
    const QByteArray exact(65536, 'b');
    EXPECT_EQ(append(exact), kMboxSeparator + exact + "\r\n");
    EXPECT_EQ(append("From\r\nFro\r\n>>>\r\n From \r\n"), kMboxSeparator + "From\r\nFro\r\n>>>\r\n From \r\n\r\n");
    EXPECT_EQ(append("x\r\n>>Fro"), kMboxSeparator + "x\r\n>>Fro\r\n");
    // Ordinary lines around quoted and near-miss ones, in one piece.
    EXPECT_EQ(append("a\r\nFrom b\r\nc\r\n>From d\r\nFax: 1\r\n>> hi\r\ne"),
              kMboxSeparator + "a\r\n>From b\r\nc\r\n>>From d\r\nFax: 1\r\n>> hi\r\ne\r\n");
    // A file is never written through a link or over another.
    QFile::link(dir.filePath("target"), dir.filePath("link.mbox"));
    CMboxFile mbox;
    EXPECT_FALSE(mbox.Create(dir.filePath("link.mbox")));
    EXPECT_FALSE(QFile::exists(dir.filePath("target")));
}

} // namespace
