// A save run on a disk with no room left, run as a user's save would run
// (the save_store driver in a process of its own, with the real conversion
// engine): a file size limit fails the items it stops and never the program,
// a full destination or work folder ends the run with the one reason and
// counts the rest by folder, and every reason says what happened and where.
// Memory that runs out in an item's file work fails that item alone.
#include "SaveStoreDriver.h"

#include "StoreBuilder.h"
#include "TestMailItem.h"
#include "TestMessage.h"

#include "platform/FullDisk.h"
#include "TestPaths.h"

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <map>
#include <set>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr uint32_t kRoot = 0x122;
constexpr uint32_t kTop = 0x8022;
constexpr uint32_t kInbox = (0x800u << 5) | 0x2;
constexpr uint32_t kSent = (0x801u << 5) | 0x2;
// The driver's exit status when the child could not be given a disk of its
// own (no mount namespace on this system): the test is skipped.
constexpr int kNoSmallDisk = 77;
// A body whose property dump (UTF-16) passes kFileLimit while its EML
// (UTF-8) does not, and one whose EML passes it too.
constexpr int kDumpBigBody = 40 * 1024;
constexpr int kAllBigBody = 100 * 1024;
// A body whose EML is past what a run composes in memory: it goes through a
// work file whatever the type.
constexpr int kWorkFileBody = 2 * 1024 * 1024;
// A body whose EML is big enough for its file work (a copy into place) to be
// done beside the run's thread.
constexpr int kBesideBody = 5 * 1024 * 1024;
constexpr rlim_t kFileLimit = 60 * 1024;
constexpr size_t kInboxItems = 18;
constexpr int kSentItems = 6;
constexpr uint32_t kAllItems = kInboxItems + kSentItems;

const QString kStoppedBefore = QStringLiteral("item(s) not saved: saving stopped before them");

QString Body(int size)
{
    QString body;
    while (body.size() < size)
        body += QStringLiteral("A line of the memo that goes on for a while, %1.\r\n").arg(body.size());
    return body.left(size);
}

CTestMailItem Memo(const QString& subject, int bodySize)
{
    CTestMailItem memo;
    memo.subject = subject;
    memo.senderName = QStringLiteral("Ken Sender");
    memo.senderAddress = QStringLiteral("ken@example.com");
    memo.body = Body(bodySize);
    memo.deliveryTime = FileTimeOfUtc(2001, 5, 14, 16, 39, 0);
    memo.recipients = {{QStringLiteral("Ann Lee"), QStringLiteral("ann@example.com"), 1}};
    return memo;
}

// Inbox and Sent Items, inboxBodies.size() and sentCount (of 2000
// characters) items. An Inbox of kInboxItems is long enough for the run to
// compose ahead on workers where the machine has the cores.
QString WriteStore(const QString& path, const std::vector<int>& inboxBodies, int sentCount)
{
    CStoreBuilder builder{CStoreBuilderOptions()};
    builder.AddNode(kRoot, kRoot, FolderNodeContent(QString()));
    builder.AddNode(kTop, kRoot, FolderNodeContent(QStringLiteral("Top of Personal Folders")));
    builder.AddNode(kInbox, kTop, FolderNodeContent(QStringLiteral("Inbox")));
    builder.AddNode(kSent, kTop, FolderNodeContent(QStringLiteral("Sent Items")));
    uint32_t index = 0;
    for (size_t i = 0; i < inboxBodies.size(); ++i)
        builder.AddNode(MessageNid(index++), kInbox,
                        MailItemNodeContent(Memo(QStringLiteral("In %1").arg(i + 1), inboxBodies[i]), false));
    for (int i = 0; i < sentCount; ++i)
        builder.AddNode(MessageNid(index++), kSent,
                        MailItemNodeContent(Memo(QStringLiteral("Sent %1").arg(i + 1), 2000), false));
    builder.Build().WriteToFile(path);
    return path;
}

// The end box as the driver prints it.
struct CEndBox
{
    // The run's own line before the counts ("Saving stopped: ..."), if any.
    QString error;
    QStringList warnings;
    uint32_t saved = 0;
    uint32_t notSaved = 0;
    // "folder | item | reason" each.
    QStringList lines;
};

CEndBox ReadEndBox(const QString& report)
{
    CEndBox box;
    const QStringList lines = report.split(QLatin1Char('\n'));
    static const QRegularExpression kSaved(QStringLiteral("^(\\d+) item\\(s\\) saved to "));
    static const QRegularExpression kNotSaved(QStringLiteral("^(\\d+) item\\(s\\) not saved:$"));
    bool listing = false;
    for (const QString& line : lines) {
        if (const QRegularExpressionMatch saved = kSaved.match(line); saved.hasMatch()) {
            box.saved = saved.captured(1).toUInt();
        } else if (const QRegularExpressionMatch notSaved = kNotSaved.match(line); notSaved.hasMatch()) {
            box.notSaved = notSaved.captured(1).toUInt();
            listing = true;
        } else if (listing && line.count(QStringLiteral(" | ")) >= 2) {
            box.lines << line;
        } else if (!listing && box.saved == 0 && line.startsWith(QLatin1String("Saving stopped"))) {
            box.error = line;
        } else if (!listing && line.startsWith(QLatin1String("The PST file"))) {
            box.warnings << line;
        }
    }
    return box;
}

QString Reason(const QString& line)
{
    return line.section(QStringLiteral(" | "), 2);
}

// In the child: a mount namespace of its own with a tmpfs at path, so that
// the driver finds a disk there that fills up; the child ends with
// kNoSmallDisk when the system gives no such namespace to this user.
struct CSmallDisk
{
    std::string path;
    std::string options;
    std::string uidMap;
    std::string gidMap;

    CSmallDisk(const QString& at, int kilobytes)
        : path(QFile::encodeName(at).toStdString()),
          options("size=" + std::to_string(kilobytes) + "k,mode=0700"),
          uidMap("0 " + std::to_string(::getuid()) + " 1"),
          gidMap("0 " + std::to_string(::getgid()) + " 1")
    {
    }

    static bool WriteTo(const char* file, const std::string& text)
    {
        const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::close(fd);
        return written;
    }

    void MountInChild() const
    {
        if (::unshare(CLONE_NEWNS) != 0) {
            // Not root: a user namespace of its own, where the child is.
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !WriteTo("/proc/self/setgroups", "deny")
                || !WriteTo("/proc/self/uid_map", uidMap) || !WriteTo("/proc/self/gid_map", gidMap))
                ::_exit(kNoSmallDisk);
        }
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("quorlin-test", path.c_str(), "tmpfs", 0, options.c_str()) != 0)
            ::_exit(kNoSmallDisk);
    }
};

// TMPDIR names folder while this lives: the driver makes its runtime
// folder, and so every work folder, below it.
class CTempFolderSetting
{
public:
    explicit CTempFolderSetting(const QString& folder) : m_saved(qgetenv("TMPDIR"))
    {
        qputenv("TMPDIR", QFile::encodeName(folder));
    }
    ~CTempFolderSetting()
    {
        if (m_saved.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_saved);
    }
    CTempFolderSetting(const CTempFolderSetting&) = delete;
    CTempFolderSetting& operator=(const CTempFolderSetting&) = delete;

private:
    QByteArray m_saved;
};

class FullDisk : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString Destination(const QString& name)
    {
        const QString out = m_dir.filePath(name);
        EXPECT_TRUE(QDir().mkpath(out));
        return out;
    }

    QTemporaryDir m_dir;
};

// Under a file size limit the program and its engine are not killed by
// SIGXFSZ (the child starts with the signal's default action): each write
// past the limit fails its item with a reason that names the cause and the
// work folder. The engine is never handed an item whose property dump could
// not be written (it would say "The item's properties cannot be read").
TEST_F(FullDisk, AFileSizeLimitFailsTheItemsPastItAndNotTheProgram)
{
    std::vector<int> inbox(kInboxItems, 2000);
    inbox[1] = kDumpBigBody;
    inbox[3] = kAllBigBody;
    const QString store = WriteStore(m_dir.filePath(QStringLiteral("limit.pst")), inbox, kSentItems);
    const auto limited = [] {
        std::signal(SIGXFSZ, SIG_DFL);
        const rlimit limit{kFileLimit, kFileLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    };
    const struct
    {
        const char* type;
        // The Inbox items past the limit: both for MSG, whose dump is one
        // more work file; only the bigger one for EML, composed in memory
        // and refused as it is written to the destination.
        QStringList failed;
        QString reason;
    } cases[] = {
        {"eml", {QStringLiteral("Item 4: In 4")}, kDestinationFileTooLargeText},
        // An item not composed keeps its number: In 4 is the fourth, after
        // In 2 that was not composed either.
        {"msg", {QStringLiteral("Item 2: In 2"), QStringLiteral("Item 4: In 4")}, kWorkFileTooLargeText},
    };
    for (const auto& c : cases) {
        for (const bool oneAtATime : {false, true}) {
            SCOPED_TRACE(std::string(c.type) + (oneAtATime ? " one at a time" : " ahead"));
            const QString out = Destination(QStringLiteral("%1-%2").arg(QLatin1String(c.type)).arg(oneAtATime));
            QStringList args{store, QStringLiteral("/"), out, QStringLiteral("--type"), QLatin1String(c.type)};
            if (oneAtATime)
                args << QStringLiteral("--one-at-a-time");
            const CDriverRun run = RunSaveStore(args, QString(), limited);
            ASSERT_EQ(run.exitCode, 1) << run.report.toStdString();
            const CEndBox box = ReadEndBox(run.report);
            EXPECT_TRUE(box.error.isEmpty()) << run.report.toStdString();
            EXPECT_EQ(box.saved, kAllItems - static_cast<uint32_t>(c.failed.size())) << run.report.toStdString();
            EXPECT_EQ(box.notSaved, static_cast<uint32_t>(c.failed.size())) << run.report.toStdString();
            QStringList expected;
            for (const QString& item : c.failed)
                expected << QStringLiteral("Inbox | %1 | %2").arg(item, c.reason);
            EXPECT_EQ(box.lines, expected) << run.report.toStdString();
        }
    }
}

// A run that writes one file (a PST, an MBOX) under a file size limit: the
// limit that stops one item stops every later one, so the run ends there, or
// before any item when not even a PST's start fits. The box names the cause,
// every item is counted, and no partial file keeps the final name: the MBOX
// holds the whole messages saved before (a prefix of the full file, read by
// Python's mailbox), a PST never finished is kept as ".unfinished".
TEST_F(FullDisk, AFileSizeLimitStopsARunOfOneFileAndSaysWhy)
{
    const QString store = WriteStore(m_dir.filePath(QStringLiteral("onefile.pst")),
                                     std::vector<int>(kInboxItems, 2000), kSentItems);
    const struct
    {
        const char* type;
        // Below the 17,408 bytes of a PST's header.
        rlim_t limit;
    } cases[] = {{"pst", 12 * 1024}, {"mbox", 20 * 1024}};
    for (const auto& c : cases) {
        for (const bool oneAtATime : {false, true}) {
            SCOPED_TRACE(std::string(c.type) + (oneAtATime ? " one at a time" : " ahead"));
            const QString out = Destination(QStringLiteral("one-%1-%2").arg(QLatin1String(c.type)).arg(oneAtATime));
            QStringList args{store, QStringLiteral("/"), out, QStringLiteral("--type"), QLatin1String(c.type)};
            if (oneAtATime)
                args << QStringLiteral("--one-at-a-time");
            const rlim_t limit = c.limit;
            const CDriverRun run = RunSaveStore(args, QString(), [limit] {
                std::signal(SIGXFSZ, SIG_DFL);
                const rlimit fileLimit{limit, limit};
                ::setrlimit(RLIMIT_FSIZE, &fileLimit);
            });
            ASSERT_EQ(run.exitCode, 1) << run.report.toStdString();
            const CEndBox box = ReadEndBox(run.report);
            EXPECT_EQ(box.saved + box.notSaved, kAllItems) << run.report.toStdString();
            QStringList reasons;
            for (const QString& line : box.lines)
                reasons << (Reason(line).endsWith(kStoppedBefore) ? kStoppedBefore : Reason(line));
            const QStringList files = QDir(out).entryList(QDir::Files, QDir::Name);
            if (QLatin1String(c.type) == QLatin1String("pst")) {
                EXPECT_EQ(box.error, QStringLiteral("Saving stopped: ") + kDestinationFileTooLargeText)
                    << run.report.toStdString();
                EXPECT_EQ(box.saved, 0u) << run.report.toStdString();
                EXPECT_EQ(reasons, QStringList({kStoppedBefore, kStoppedBefore})) << run.report.toStdString();
                ASSERT_EQ(box.warnings.size(), 1) << run.report.toStdString();
                EXPECT_TRUE(box.warnings[0].contains(QStringLiteral("(%1); what was written to it is kept as %2")
                                                         .arg(kDestinationFileTooLargeText,
                                                              QDir(out).filePath(QStringLiteral("ONEFILE.PST.unfinished")))))
                    << run.report.toStdString();
                EXPECT_EQ(files, QStringList({QStringLiteral("ONEFILE.PST.unfinished")}));
                continue;
            }
            ASSERT_GT(box.saved, 0u) << run.report.toStdString();
            EXPECT_EQ(box.error, QStringLiteral("Saving stopped: %1; the MBOX file holds the %2 message(s) saved before")
                                     .arg(kDestinationFileTooLargeText)
                                     .arg(box.saved))
                << run.report.toStdString();
            EXPECT_EQ(reasons.count(kDestinationFileTooLargeText), 1) << run.report.toStdString();
            EXPECT_EQ(reasons.count(kStoppedBefore), reasons.size() - 1) << run.report.toStdString();
            ASSERT_EQ(files, QStringList({QStringLiteral("onefile.mbox")}));
            QStringList expected;
            for (uint32_t i = 1; i <= box.saved; ++i)
                expected << QStringLiteral("In %1").arg(i);
            EXPECT_EQ(RunTool(QStringLiteral("/usr/bin/python3"),
                              {QStringLiteral("-c"),
                               QStringLiteral("import mailbox, sys\n"
                                              "print('\\n'.join(str(m['subject']) for m in mailbox.mbox(sys.argv[1])))"),
                               QDir(out).filePath(files.front())}),
                      expected.join(QLatin1Char('\n')));
        }
    }
}

// A destination that fills up ends the run on the item that found no room:
// that item carries the reason, the run's line says it stopped for it, and
// the items after are counted by folder, not tried and listed one by one.
// Also on a FAT drive through FUSE, whose driver refuses a write it has no
// room for with an error of its own (EPERM; tests/support/DriveShim.cpp
// makes the small disk one).
TEST_F(FullDisk, AFullDestinationStopsTheRunWithOneReason)
{
    const QString store =
        WriteStore(m_dir.filePath(QStringLiteral("many.pst")), std::vector<int>(kInboxItems, 2000), kSentItems);
    const struct
    {
        const char* type;
        int diskKilobytes;
        bool fuseFat;
    } cases[] = {
        {"eml", 24, false},
        {"msg", 96, false},
        {"pst", 96, false},
        // Our local mail store, made on the small disk.
        {"dbx", 48, false},
        {"eml", 24, true},
        {"msg", 96, true},
        {"mbox", 48, false},
        {"mbox", 48, true},
        {"dbx", 48, true},
    };
    for (const auto& c : cases) {
        for (const bool oneAtATime : {false, true}) {
            SCOPED_TRACE(std::string(c.type) + (oneAtATime ? " one at a time" : " ahead")
                         + (c.fuseFat ? " FAT through FUSE" : ""));
            const QString out = Destination(QStringLiteral("%1-%2").arg(QLatin1String(c.type)).arg(oneAtATime));
            QStringList args{store, QStringLiteral("/"), out, QStringLiteral("--type"), QLatin1String(c.type)};
            if (QLatin1String(c.type) == QLatin1String("dbx"))
                args << QStringLiteral("--store-folder") << out + QStringLiteral("/mail");
            if (oneAtATime)
                args << QStringLiteral("--one-at-a-time");
            const CSmallDisk disk(out, c.diskKilobytes);
            const QStringList drive =
                c.fuseFat ? QStringList{QStringLiteral("LD_PRELOAD=" DRIVE_SHIM_PATH), QStringLiteral("QUORLIN_TEST_DRIVE=") + out,
                                        QStringLiteral("QUORLIN_TEST_DRIVE_KIND=fusefat")}
                          : QStringList();
            const CDriverRun run = RunSaveStore(args, QString(), [&disk] { disk.MountInChild(); }, drive);
            if (run.exitCode == kNoSmallDisk)
                GTEST_SKIP() << "no mount namespace for a small disk here";
            ASSERT_EQ(run.exitCode, 1) << run.report.toStdString();
            const CEndBox box = ReadEndBox(run.report);
            // An MBOX says what its file holds after that.
            EXPECT_TRUE(box.error.startsWith(QStringLiteral("Saving stopped: ") + kDestinationFullText))
                << run.report.toStdString();
            EXPECT_EQ(box.saved + box.notSaved, kAllItems) << run.report.toStdString();
            int full = 0;
            for (const QString& line : box.lines) {
                if (Reason(line) == kDestinationFullText)
                    ++full;
                else
                    EXPECT_TRUE(Reason(line).endsWith(kStoppedBefore)
                                || Reason(line).endsWith(QLatin1String("written to the PST file that could not be finished")))
                        << line.toStdString();
            }
            // A PST's items sent ahead were in the engine when the disk
            // filled: the one after the item that found no room may fail for
            // the same reason before the run has stopped.
            const bool pstAhead = QLatin1String(c.type) == QLatin1String("pst") && !oneAtATime;
            EXPECT_GE(full, 1) << run.report.toStdString();
            EXPECT_LE(full, pstAhead ? 2 : 1) << run.report.toStdString();
            // The item(s), what was left of its folder, the other folder
            // and, for a PST, the items the unfinished file held.
            EXPECT_LE(box.lines.size(), static_cast<qsizetype>(3 + full)) << run.report.toStdString();
            if (QLatin1String(c.type) == QLatin1String("pst")) {
                ASSERT_EQ(box.warnings.size(), 1) << run.report.toStdString();
                EXPECT_TRUE(box.warnings[0].contains(kDestinationFullText)) << run.report.toStdString();
            } else {
                EXPECT_GT(box.saved, 0u) << run.report.toStdString();
            }
        }
    }
}

// A work folder with no room for the next item's files ends the run the
// same way, with the work folder named.
TEST_F(FullDisk, AFullWorkFolderStopsTheRunWithOneReason)
{
    std::vector<int> inbox(kInboxItems, 2000);
    inbox[4] = kWorkFileBody;
    const QString store = WriteStore(m_dir.filePath(QStringLiteral("work.pst")), inbox, kSentItems);
    // The driver's work folders all lie below the runtime folder it makes in
    // the temp folder at its start.
    const QString temp = m_dir.filePath(QStringLiteral("temp"));
    ASSERT_TRUE(QDir().mkpath(temp));
    const CTempFolderSetting tempFolder(temp);
    for (const char* type : {"eml", "msg"}) {
        for (const bool oneAtATime : {false, true}) {
            SCOPED_TRACE(std::string(type) + (oneAtATime ? " one at a time" : " ahead"));
            const QString out = Destination(QStringLiteral("work-%1-%2").arg(QLatin1String(type)).arg(oneAtATime));
            QStringList args{store, QStringLiteral("/"), out, QStringLiteral("--type"), QLatin1String(type)};
            if (oneAtATime)
                args << QStringLiteral("--one-at-a-time");
            const CSmallDisk disk(temp, 96);
            const CDriverRun run = RunSaveStore(args, QString(), [&disk] { disk.MountInChild(); });
            if (run.exitCode == kNoSmallDisk)
                GTEST_SKIP() << "no mount namespace for a small disk here";
            ASSERT_EQ(run.exitCode, 1) << run.report.toStdString();
            const CEndBox box = ReadEndBox(run.report);
            EXPECT_EQ(box.error, QStringLiteral("Saving stopped: ") + kWorkFolderFullText) << run.report.toStdString();
            EXPECT_EQ(box.saved + box.notSaved, kAllItems) << run.report.toStdString();
            QStringList reasons;
            for (const QString& line : box.lines)
                reasons << (Reason(line).endsWith(kStoppedBefore) ? kStoppedBefore : Reason(line));
            EXPECT_EQ(reasons.count(kWorkFolderFullText), 1) << run.report.toStdString();
            EXPECT_EQ(reasons.count(kStoppedBefore), reasons.size() - 1) << run.report.toStdString();
            EXPECT_LE(box.lines.size(), 3) << run.report.toStdString();
        }
    }
}

// Every item the run reports not saved is named by its own place in the run,
// the number its file would have had: an item that could not even be
// composed (a work file past a file size limit, or a work folder with no
// room) keeps its number, so two items never share one and no later item's
// file takes it. Held against an EML run of the same store, item for item:
// each item reported has the subject of the reference file of its number,
// has no file of that number, and every file saved is its number's item.
TEST_F(FullDisk, EachItemNotSavedIsNamedByItsOwnNumber)
{
    const QString enron = QStringLiteral(OST_FIXTURES_DIR "/pst-extractor-npm/enron.pst");
    const QString reference = Destination(QStringLiteral("reference"));
    ASSERT_EQ(RunSaveStore({enron, QStringLiteral("/"), reference}).exitCode, 0);
    // "folder/N" of the reference run to its subject, as Python's email reads it.
    std::map<QString, QString> subjects;
    const QStringList listed = RunTool(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral(R"(
import sys, os, email, email.policy
for d, _, files in os.walk(sys.argv[1]):
    for f in files:
        with open(os.path.join(d, f), 'rb') as fp:
            msg = email.message_from_binary_file(fp, policy=email.policy.default)
        print(os.path.relpath(os.path.join(d, f), sys.argv[1])[:-4] + '\t' + ' '.join(str(msg['subject'] or '').split()))
)"), reference}).split(QLatin1Char('\n'));
    for (const QString& line : listed)
        subjects[line.section(QLatin1Char('\t'), 0, 0)] = line.section(QLatin1Char('\t'), 1);
    ASSERT_EQ(subjects.size(), 71u);
    const QString temp = m_dir.filePath(QStringLiteral("temp"));
    ASSERT_TRUE(QDir().mkpath(temp));
    const auto limitTo = [](rlim_t kilobytes) {
        return [kilobytes] {
            std::signal(SIGXFSZ, SIG_DFL);
            const rlimit limit{kilobytes * 1024, kilobytes * 1024};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        };
    };
    const CSmallDisk fullWork(temp, 3 * 1024);
    const struct
    {
        const char* type;
        const char* extension;
        std::function<void()> inChild;
        // The run stops on the item that found no room.
        bool workFolderFull;
    } cases[] = {
        {"msg", ".msg", limitTo(200), false},
        {"eml", ".eml", limitTo(12), false},
        {"eml", ".eml", [&fullWork] { fullWork.MountInChild(); }, true},
    };
    const CTempFolderSetting tempFolder(temp);
    static const QRegularExpression kItem(QStringLiteral("^Item (\\d+): (.*)$"));
    int index = 0;
    for (const auto& c : cases) {
        for (const char* workers : {"0", "3"}) {
            SCOPED_TRACE(std::string(c.type) + (c.workFolderFull ? " full work folder" : " file size limit")
                         + " workers " + workers);
            const QString out = Destination(QStringLiteral("numbered-%1").arg(index++));
            const CDriverRun run = RunSaveStore({enron, QStringLiteral("/"), out, QStringLiteral("--type"),
                                                 QLatin1String(c.type), QStringLiteral("--workers"),
                                                 QLatin1String(workers)},
                                                QString(), c.inChild);
            if (run.exitCode == kNoSmallDisk)
                GTEST_SKIP() << "no mount namespace for a small disk here";
            ASSERT_EQ(run.exitCode, 1) << run.report.toStdString();
            const CEndBox box = ReadEndBox(run.report);
            EXPECT_EQ(box.saved + box.notSaved, 71u) << run.report.toStdString();
            std::set<QString> reported;
            for (const QString& line : box.lines) {
                const QRegularExpressionMatch item = kItem.match(line.section(QStringLiteral(" | "), 1, 1));
                if (!item.hasMatch())
                    continue;
                const QString number = line.section(QStringLiteral(" | "), 0, 0) + QLatin1Char('/') + item.captured(1);
                EXPECT_TRUE(reported.insert(number).second) << line.toStdString();
                EXPECT_EQ(subjects[number], item.captured(2)) << line.toStdString();
                EXPECT_FALSE(QFile::exists(out + QLatin1Char('/') + number + QLatin1String(c.extension)))
                    << line.toStdString();
                if (c.workFolderFull) {
                    EXPECT_EQ(Reason(line), kWorkFolderFullText) << line.toStdString();
                }
            }
            EXPECT_GE(reported.size(), c.workFolderFull ? 1u : 2u) << run.report.toStdString();
            if (c.workFolderFull) {
                EXPECT_EQ(box.error, QStringLiteral("Saving stopped: ") + kWorkFolderFullText) << run.report.toStdString();
            }
            // Every file saved is the item of its number.
            const QStringList compared = CompareWithEmlRun(reference, out, QLatin1String(c.extension)).split(QLatin1Char('\n'));
            EXPECT_EQ(compared.first(), QString::number(box.saved));
            EXPECT_EQ(compared.filter(QRegularExpression(QStringLiteral("^missing "))).size(), compared.size() - 1)
                << compared.join(QLatin1Char('\n')).toStdString();
        }
    }
}

// Memory that runs out in a big item's file work, which is done beside the
// run's thread (its copy onto a drive without links, where every allocation
// of the copy's size fails off the run's thread): the item is listed as not
// saved with the cause, no part of it stays, and the items before and after
// it are saved whole, as Python's email reads them.
TEST_F(FullDisk, ABigItemWhoseCopyRunsOutOfMemoryIsNotSaved)
{
    const QString store = WriteStore(m_dir.filePath(QStringLiteral("big.pst")), {2000, kBesideBody, 2000}, 0);
    const QString drive = m_dir.filePath(QStringLiteral("drive"));
    const QString out = drive + QStringLiteral("/out");
    ASSERT_TRUE(QDir().mkpath(out));
    // One item at a time: the run's thread composes, and no worker
    // allocates beside it.
    const CDriverRun run = RunSaveStore(
        {store, QStringLiteral("/"), out, QStringLiteral("--one-at-a-time")}, QString(), {},
        {QStringLiteral("LD_PRELOAD=" DRIVE_SHIM_PATH), QStringLiteral("QUORLIN_TEST_DRIVE=") + drive,
         QStringLiteral("QUORLIN_TEST_DRIVE_KIND=fat"), QStringLiteral("QUORLIN_TEST_DRIVE_FAIL_ALLOC=65536"),
         QStringLiteral("LC_ALL=C.UTF-8")});
    EXPECT_EQ(run.exitCode, 1) << run.report.toStdString();
    const CEndBox box = ReadEndBox(run.report);
    EXPECT_EQ(box.saved, 2u) << run.report.toStdString();
    EXPECT_EQ(box.lines.join(QLatin1Char('\n')).toStdString(),
              "Inbox | Item 2: In 2 | The item could not be written: Cannot allocate memory")
        << run.report.toStdString();
    QStringList files;
    for (QDirIterator it(drive, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories); it.hasNext();)
        files << QDir(drive).relativeFilePath(it.next());
    files.sort();
    EXPECT_EQ(files.join(QLatin1Char(' ')).toStdString(), "out/Inbox/1.eml out/Inbox/3.eml");
    EXPECT_EQ(RunTool(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral("-c"), QStringLiteral(R"(
import sys, email, email.policy
for path in sys.argv[1:]:
    with open(path, 'rb') as fp:
        msg = email.message_from_binary_file(fp, policy=email.policy.default)
    print(msg['subject'], len(msg.defects), msg.get_body().get_content().startswith('A line of the memo'))
)"),
                       out + QStringLiteral("/Inbox/1.eml"), out + QStringLiteral("/Inbox/3.eml")})
                  .toStdString(),
              "In 1 0 True\nIn 3 0 True");
}

} // namespace
