// Every way the program makes an output file, on drives this machine has
// none of (a preloaded library makes a folder behave as one, see
// tests/support/DriveShim.cpp): a FAT or exFAT drive (no unnamed files, no
// hard links), one through FUSE that cannot refuse a taken name as it
// renames either, another drive than the work folder's, and this machine's
// own. On each the file appears whole, private, only under a name that was
// free (a name taken, also meanwhile, is never replaced: the file goes to
// the next number, or is not made), a write the drive reports failed only
// at the close makes no file, and nothing else stays behind.
#include "platform/NewFile.h"
#include "platform/StoreFolder.h"
#include "platform/StoreNamespace.h"
#include "TestPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kNewBytes("the new file's bytes\n");
const QByteArray kTakenText("taken meanwhile\n");

bool DriveShimLoaded()
{
    return ::dlsym(RTLD_DEFAULT, "QuorlinDriveShim") != nullptr;
}

// The tests of filter run again in a process of this program with the drive
// library preloaded; they must all pass there.
void RunWithDriveShim(const QString& filter)
{
    // A process meant to have it, without it, fails instead of asking again.
    ASSERT_TRUE(qEnvironmentVariableIsEmpty("QUORLIN_TEST_DRIVE_CHILD")) << "the drive library was not loaded";
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUORLIN_TEST_DRIVE_CHILD"), QStringLiteral("1"));
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(DRIVE_SHIM_PATH));
    // A sanitized build's runtime then does not come first, which is fine.
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")), {QStringLiteral("--gtest_filter=") + filter});
    ASSERT_TRUE(child.waitForFinished(300000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ]"))) << output.toStdString();
}

void SetDrive(const char* name, const QString& value)
{
    if (value.isEmpty())
        ::unsetenv(name);
    else
        ::setenv(name, QFile::encodeName(value).constData(), 1);
}

QStringList EntriesOf(const QString& folder)
{
    QStringList entries =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    return entries;
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

mode_t ModeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 0;
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A way of making "7.msg" in a folder of the drive: whether a taken name
// moves on to the next number, and the call, which tells the name made.
struct CMaker
{
    const char* name;
    bool numbered;
    // Whether it writes (and closes) a file of its own on the drive, where
    // a drive of this kind has no links.
    bool writes;
    std::function<bool(const QString& folder, const QString& work, QString& made, QString& reason)> make;
};

// A complete work file of ours, private as every one, to be moved, copied
// or linked into a folder. One made already is the one given: a test that
// looks at it first then sees the very file the call gets, not one made
// anew that the system may give the first one's freed inode.
QString Source(const QString& folder)
{
    const QString path = folder + QStringLiteral("source");
    if (QFileInfo::exists(path))
        return path;
    return WriteNewFile(path, kNewBytes) ? path : QString();
}

const CMaker kMakers[] = {
    {"bytes", false, true,
     [](const QString& folder, const QString&, QString& made, QString& reason) {
         made = folder + QStringLiteral("7.msg");
         return WriteNewFile(made, kNewBytes, &reason);
     }},
    {"bytes, or the next number", true, true,
     [](const QString& folder, const QString&, QString& made, QString& reason) {
         return WriteNewFileOrNextNumber(folder + QStringLiteral("7.msg"), kNewBytes, &made, &reason);
     }},
    {"pieces", false, true,
     [](const QString& folder, const QString&, QString& made, QString& reason) {
         made = folder + QStringLiteral("7.msg");
         return WriteNewFileBy(
             made, [](CBinaryFile& file, QString&) { return file.Write(kNewBytes.constData(), kNewBytes.size()); },
             &reason);
     }},
    {"pieces, or the next number", true, true,
     [](const QString& folder, const QString&, QString& made, QString& reason) {
         return WriteNewFileOrNextNumberBy(
             folder + QStringLiteral("7.msg"),
             [](CBinaryFile& file, QString&) { return file.Write(kNewBytes.constData(), kNewBytes.size()); }, &made,
             &reason);
     }},
    {"numbered bytes", true, true,
     [](const QString& folder, const QString&, QString& made, QString& reason) {
         return WriteNewNumberedFile(kNewBytes, folder, QStringLiteral("7"), QStringLiteral(".msg"), &made, &reason);
     }},
    {"copy from another disk", true, true,
     [](const QString& folder, const QString& work, QString& made, QString& reason) {
         return CopyToNewNumberedFile(Source(work), folder, QStringLiteral("7"), QStringLiteral(".msg"), &made,
                                      &reason);
     }},
    {"link or copy", true, false,
     [](const QString& folder, const QString& work, QString& made, QString& reason) {
         return LinkOrCopyToNewNumberedFile(Source(work), folder, QStringLiteral("7"), QStringLiteral(".msg"), &made,
                                            &reason);
     }},
    {"move", false, false,
     [](const QString& folder, const QString& work, QString& made, QString& reason) {
         made = folder + QStringLiteral("7.msg");
         return MoveToNewFile(Source(work), made, &reason);
     }},
    {"move, or the next number", true, false,
     [](const QString& folder, const QString& work, QString& made, QString&) {
         return MoveToNewNumberedFile(Source(work), folder, QStringLiteral("7"), QStringLiteral(".msg"), &made);
     }},
};

enum class Taken { No, File, DanglingLink, Meanwhile };

class NewFileOnDrive : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!DriveShimLoaded()) {
            RunWithDriveShim(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name())
                             + QLatin1Char('.')
                             + QLatin1String(::testing::UnitTest::GetInstance()->current_test_info()->name()));
            m_bRanElsewhere = true;
            return;
        }
        ASSERT_TRUE(m_drive.isValid());
        // The drive's own paths as the system names them, through no link.
        m_strDrive = QFileInfo(m_drive.path()).canonicalFilePath();
        SetDrive("QUORLIN_TEST_DRIVE", m_strDrive);
    }
    void TearDown() override
    {
        for (const char* name : {"QUORLIN_TEST_DRIVE", "QUORLIN_TEST_DRIVE_KIND", "QUORLIN_TEST_DRIVE_TAKE",
                                 "QUORLIN_TEST_DRIVE_FAIL_CLOSE", "QUORLIN_TEST_DRIVE_LOSE"})
            ::unsetenv(name);
    }

    // A new empty folder on the drive (ending with '/'), and one on this
    // machine's own disk beside it, for the sources of moves and copies.
    void NewFolders(QString& folder, QString& work)
    {
        folder = m_strDrive + QStringLiteral("/case%1/").arg(++m_nCase);
        work = m_work.path() + QStringLiteral("/case%1/").arg(m_nCase);
        ASSERT_TRUE(QDir().mkpath(folder) && QDir().mkpath(work));
    }

    bool m_bRanElsewhere = false;
    QTemporaryDir m_drive;
    QTemporaryDir m_work;
    QString m_strDrive;
    int m_nCase = 0;
};

// The local mail store's own files (the marker of each subfolder, the
// folder list) on a drive that reports a failed write only at the close:
// the store says what it could not write, with the system's cause, and its
// folders still take messages, each under the id a new store gives it, also
// when opened again without its list. A list of before that the store
// writes anew (it found a folder another program made) stays as it was, and
// no temp file is left beside it.
TEST_F(NewFileOnDrive, AMailStoreWhoseOwnFileFailsAtTheCloseSaysWhy)
{
    if (m_bRanElsewhere)
        return;
    const QString cause = QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(EIO));
    const auto draftsTakesAMessage = [](const CStoreNamespace& store) {
        const std::unique_ptr<CStoreFolder> drafts = store.OpenFolder(5);
        if (!drafts || !drafts->Path().endsWith(QStringLiteral("/.Drafts/")))
            return false;
        std::unique_ptr<CStoreMessageStream> stream = drafts->CreateStream();
        const QByteArray message = QByteArrayLiteral("Subject: x\r\n\r\nx\r\n");
        return stream && stream->Write(message.constData(), static_cast<size_t>(message.size()))
            && drafts->CommitStream(*stream);
    };
    for (const char* kind : {"native", "fat"}) {
        SetDrive("QUORLIN_TEST_DRIVE_KIND", QLatin1String(kind));
        // A new store closes the markers of its four subfolders, then its list.
        const char* const subfolders[] = {"Outbox", "Sent Items", "Deleted Items", "Drafts"};
        for (int close = 1; close <= 5; ++close) {
            SCOPED_TRACE(std::string(kind) + ", close " + std::to_string(close));
            QString folder, work;
            NewFolders(folder, work);
            const QString root = folder + QStringLiteral("mail");
            SetDrive("QUORLIN_TEST_DRIVE_FAIL_CLOSE", QString::number(close));
            CStoreNamespace store;
            EXPECT_TRUE(store.Initialize(root));
            SetDrive("QUORLIN_TEST_DRIVE_FAIL_CLOSE", QString());
            EXPECT_EQ(store.OwnFilesErrorText().toStdString(),
                      ((close < 5 ? QStringLiteral("Unable to write the subfolder marker %1/.%2/maildirfolder of the "
                                                   "mail store")
                                        .arg(root, QLatin1String(subfolders[close - 1]))
                                  : QStringLiteral("Unable to write the folder list of the mail store %1/folder-ids")
                                        .arg(root))
                       + cause)
                          .toStdString());
            EXPECT_TRUE(draftsTakesAMessage(store));
            CStoreNamespace again;
            ASSERT_TRUE(again.Initialize(root));
            EXPECT_TRUE(again.OwnFilesErrorText().isEmpty()) << again.OwnFilesErrorText().toStdString();
            EXPECT_TRUE(draftsTakesAMessage(again));
        }
        SCOPED_TRACE(std::string(kind) + ", a list written anew");
        QString folder, work;
        NewFolders(folder, work);
        const QString root = folder + QStringLiteral("mail");
        ASSERT_TRUE(CStoreNamespace().Initialize(root));
        const QStringList entries = EntriesOf(root);
        const QByteArray list = ReadAll(root + QStringLiteral("/folder-ids"));
        for (const char* sub : {"cur", "new", "tmp"})
            ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/.Elsewhere/") + QLatin1String(sub)));
        SetDrive("QUORLIN_TEST_DRIVE_FAIL_CLOSE", QStringLiteral("1"));
        CStoreNamespace store;
        EXPECT_TRUE(store.Initialize(root));
        SetDrive("QUORLIN_TEST_DRIVE_FAIL_CLOSE", QString());
        EXPECT_EQ(store.OwnFilesErrorText().toStdString(),
                  (QStringLiteral("Unable to write the folder list of the mail store %1/folder-ids").arg(root) + cause)
                      .toStdString());
        EXPECT_EQ(ReadAll(root + QStringLiteral("/folder-ids")).toStdString(), list.toStdString());
        QStringList after = EntriesOf(root);
        EXPECT_TRUE(after.removeOne(QStringLiteral(".Elsewhere")));
        EXPECT_EQ(after.join(QLatin1Char(' ')).toStdString(), entries.join(QLatin1Char(' ')).toStdString());
    }
}

TEST_F(NewFileOnDrive, ATakenNameIsNeverReplaced)
{
    if (m_bRanElsewhere)
        return;
    const struct
    {
        const char* name;
        Taken taken;
    } takes[] = {{"free", Taken::No},
                 {"taken by a file", Taken::File},
                 {"taken by a dangling link", Taken::DanglingLink},
                 {"taken meanwhile", Taken::Meanwhile}};
    for (const char* kind : {"native", "fat", "fuse", "other"}) {
        SetDrive("QUORLIN_TEST_DRIVE_KIND", QLatin1String(kind));
        for (const CMaker& maker : kMakers) {
            for (const auto& take : takes) {
                SCOPED_TRACE(std::string(kind) + ", " + maker.name + ", " + take.name);
                QString folder, work;
                NewFolders(folder, work);
                const QString seven = folder + QStringLiteral("7.msg");
                const QString nowhere = work + QStringLiteral("nowhere");
                if (take.taken == Taken::File) {
                    ASSERT_TRUE(WriteFile(seven, kTakenText));
                } else if (take.taken == Taken::DanglingLink) {
                    ASSERT_EQ(::symlink(QFile::encodeName(nowhere).constData(), QFile::encodeName(seven).constData()),
                              0);
                }
                SetDrive("QUORLIN_TEST_DRIVE_TAKE",
                         take.taken == Taken::Meanwhile ? QDir(m_strDrive).relativeFilePath(seven) : QString());
                QString made, reason;
                const bool ok = maker.make(folder, work, made, reason);
                SetDrive("QUORLIN_TEST_DRIVE_TAKE", QString());

                const bool free = take.taken == Taken::No;
                EXPECT_EQ(ok, free || maker.numbered) << reason.toStdString();
                QStringList expected;
                if (!free)
                    expected << QStringLiteral("7.msg");
                if (ok) {
                    const QString name = free ? QStringLiteral("7.msg") : QStringLiteral("7(1).msg");
                    EXPECT_EQ(made, folder + name);
                    EXPECT_EQ(ReadAll(folder + name), kNewBytes);
                    EXPECT_EQ(ModeOf(folder + name), 0600u);
                    if (!free)
                        expected << name;
                    else
                        expected = QStringList{name};
                } else if (maker.writes) {
                    EXPECT_EQ(reason.toStdString(), "The file already exists");
                }
                // What took the name is as it was; a link was not followed.
                if (take.taken == Taken::File || take.taken == Taken::Meanwhile) {
                    EXPECT_EQ(ReadAll(seven), kTakenText);
                }
                EXPECT_FALSE(QFile::exists(nowhere));
                // Nothing else: no temp file, no claim.
                expected.sort();
                EXPECT_EQ(EntriesOf(folder), expected);
            }
        }
    }
}

TEST_F(NewFileOnDrive, AWriteFailedAtTheCloseMakesNoFile)
{
    if (m_bRanElsewhere)
        return;
    for (const char* kind : {"native", "fat", "fuse"}) {
        SetDrive("QUORLIN_TEST_DRIVE_KIND", QLatin1String(kind));
        for (const CMaker& maker : kMakers) {
            if (!maker.writes)
                continue;
            SCOPED_TRACE(std::string(kind) + ", " + maker.name);
            QString folder, work;
            NewFolders(folder, work);
            // The first file the call closes on the drive reports the failure:
            // a file made elsewhere first lets the library see the count
            // restart.
            ASSERT_FALSE(Source(work).isEmpty());
            SetDrive("QUORLIN_TEST_DRIVE_FAIL_CLOSE", QStringLiteral("1"));
            QString made, reason;
            EXPECT_FALSE(maker.make(folder, work, made, reason));
            SetDrive("QUORLIN_TEST_DRIVE_FAIL_CLOSE", QString());
            // The system's own words for what the drive reported.
            EXPECT_EQ(reason, QStringLiteral("Unable to write the file: ") + QString::fromLocal8Bit(std::strerror(EIO)));
            EXPECT_EQ(EntriesOf(folder), QStringList());
        }
    }
}

// A drive that says it renamed a file and yet holds nothing under the new
// name (seen on a FAT drive through FUSE): a call that named its file so
// fails, says that the drive lost it, and leaves nothing behind; one that
// named it otherwise (made under the name, linked there) made it whole.
// Either way a file is there exactly when the call says so. The local mail
// store's message is no message then either.
TEST_F(NewFileOnDrive, AFileTheDriveLostInARenameIsNoOutput)
{
    if (m_bRanElsewhere)
        return;
    for (const char* kind : {"native", "fat", "fuse", "other"}) {
        SetDrive("QUORLIN_TEST_DRIVE_KIND", QLatin1String(kind));
        int lost = 0;
        for (const CMaker& maker : kMakers) {
            SCOPED_TRACE(std::string(kind) + ", " + maker.name);
            QString folder, work;
            NewFolders(folder, work);
            SetDrive("QUORLIN_TEST_DRIVE_LOSE", QDir(m_strDrive).relativeFilePath(folder) + QStringLiteral("/7.msg"));
            QString made, reason;
            const bool ok = maker.make(folder, work, made, reason);
            SetDrive("QUORLIN_TEST_DRIVE_LOSE", QString());
            if (ok) {
                EXPECT_EQ(made, folder + QStringLiteral("7.msg"));
                EXPECT_EQ(ReadAll(made), kNewBytes);
                EXPECT_EQ(EntriesOf(folder), QStringList{QStringLiteral("7.msg")});
                continue;
            }
            ++lost;
            // The numbered move tells no reason, only that it failed.
            if (std::string(maker.name) != "move, or the next number") {
                EXPECT_EQ(reason, kFileLostText);
            }
            EXPECT_EQ(EntriesOf(folder), QStringList());
        }
        // Every kind names some file by a rename: a copy's is always one.
        EXPECT_GE(lost, 1);

        QString folder, work;
        NewFolders(folder, work);
        for (const char* sub : {"cur", "new", "tmp"})
            ASSERT_TRUE(QDir().mkpath(folder + QLatin1String(sub)));
        CStoreFolder store(folder);
        const std::unique_ptr<CStoreMessageStream> stream = store.CreateStream();
        ASSERT_TRUE(stream);
        ASSERT_TRUE(stream->Write(kNewBytes.constData(), static_cast<size_t>(kNewBytes.size())));
        SetDrive("QUORLIN_TEST_DRIVE_LOSE", QDir(m_strDrive).relativeFilePath(folder) + QStringLiteral("/new/*"));
        EXPECT_FALSE(store.CommitStream(*stream));
        SetDrive("QUORLIN_TEST_DRIVE_LOSE", QString());
        EXPECT_TRUE(stream->Lost());
        EXPECT_EQ(EntriesOf(folder + QStringLiteral("new")), QStringList());
        EXPECT_EQ(EntriesOf(folder + QStringLiteral("tmp")), QStringList());
    }
}

// Whether a work file reaches a folder as itself (renamed or linked: the
// same file) or as a copy is told before any is moved, from the two folders
// alone: on the work folder's own drive and on a drive of its own.
TEST_F(NewFileOnDrive, AWorkFileReachesAFolderRenamedWhereSaidTo)
{
    if (m_bRanElsewhere)
        return;
    const auto inode = [](const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
    };
    for (const char* kind : {"native", "other"}) {
        SetDrive("QUORLIN_TEST_DRIVE_KIND", QLatin1String(kind));
        for (const CMaker& maker : kMakers) {
            if (maker.writes)
                continue;
            SCOPED_TRACE(std::string(kind) + ", " + maker.name);
            QString folder, work;
            NewFolders(folder, work);
            const bool renamed = ReachesByRename(work, folder);
            EXPECT_EQ(renamed, std::string(kind) == "native");
            const ino_t source = inode(Source(work));
            ASSERT_NE(source, 0u);
            QString made, reason;
            ASSERT_TRUE(maker.make(folder, work, made, reason)) << reason.toStdString();
            EXPECT_EQ(inode(made) == source, renamed);
        }
    }
    EXPECT_FALSE(ReachesByRename(m_work.path(), m_strDrive + QStringLiteral("/missing")));
}

// A message of the local mail store is moved from tmp/ into new/ once
// whole, never over another, also on a drive without links.
TEST_F(NewFileOnDrive, AMailStoreMessageArrivesWhole)
{
    if (m_bRanElsewhere)
        return;
    for (const char* kind : {"native", "fat", "fuse"}) {
        SCOPED_TRACE(kind);
        SetDrive("QUORLIN_TEST_DRIVE_KIND", QLatin1String(kind));
        QString folder, work;
        NewFolders(folder, work);
        for (const char* sub : {"cur", "new", "tmp"})
            ASSERT_TRUE(QDir().mkpath(folder + QLatin1String(sub)));
        CStoreFolder store(folder);
        QStringList made;
        for (int i = 0; i < 2; ++i) {
            const std::unique_ptr<CStoreMessageStream> stream = store.CreateStream();
            ASSERT_TRUE(stream);
            ASSERT_TRUE(stream->Write(kNewBytes.constData(), static_cast<size_t>(kNewBytes.size())));
            QString path;
            ASSERT_TRUE(store.CommitStream(*stream, &path));
            EXPECT_EQ(ReadAll(path), kNewBytes);
            made << QFileInfo(path).fileName();
        }
        made.sort();
        EXPECT_EQ(EntriesOf(folder + QStringLiteral("new")), made);
        EXPECT_EQ(EntriesOf(folder + QStringLiteral("tmp")), QStringList());
    }
}

} // namespace
