// Save runs onto drives this machine has none of, made by a library
// preloaded into every process of the run (the driver, its engines, the
// printing stand-in; tests/support/DriveShim.cpp): a FAT or exFAT drive (no
// unnamed files, no hard links, no file modes), one through FUSE that cannot
// refuse a taken name as it renames either, FUSE's own FAT driver (which
// also refuses a write past a file's end), a drive that reports a failed
// write only at the close, and another program taking an output's name just
// before the run names its file. Every type saves whole, read back by
// readers we did not write; nothing already there is replaced and nothing
// half-made stays.
#include "SaveStoreDriver.h"

#include "platform/FullDisk.h"
#include "platform/NewFile.h"
#include "TestPaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cerrno>
#include <cstring>

#include <sys/resource.h>

namespace {

const QString kEnron = QStringLiteral(OST_FIXTURES_DIR "/pst-extractor-npm/enron.pst");
// Printing takes its time per item: PDF runs save a store of two.
const QString kSample = QStringLiteral(OST_FIXTURES_DIR "/pstsdk/sample1.pst");
const QByteArray kTakenText("taken meanwhile\n");

QStringList OnDrive(const QString& drive, const char* kind, const QStringList& more = {})
{
    return QStringList{QStringLiteral("LD_PRELOAD=" DRIVE_SHIM_PATH), QStringLiteral("QUORLIN_TEST_DRIVE=") + drive,
                       QStringLiteral("QUORLIN_TEST_DRIVE_KIND=") + QLatin1String(kind)}
         + more;
}

// Every file below root, hidden ones too, relative to it.
QStringList AllFilesBelow(const QString& root)
{
    QStringList files;
    for (QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories); it.hasNext();)
        files << QDir(root).relativeFilePath(it.next());
    files.sort();
    return files;
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

class DriveSave : public ::testing::Test
{
protected:
    // The EML runs every other run is held against, on this machine's own disk.
    static void SetUpTestSuite()
    {
        s_enronEml = new QTemporaryDir;
        s_sampleEml = new QTemporaryDir;
        EXPECT_EQ(RunSaveStore({kEnron, QStringLiteral("/"), s_enronEml->path()}).exitCode, 0);
        EXPECT_EQ(RunSaveStore({kSample, QStringLiteral("/"), s_sampleEml->path()}).exitCode, 0);
    }
    static void TearDownTestSuite()
    {
        delete s_enronEml;
        delete s_sampleEml;
        s_enronEml = s_sampleEml = nullptr;
    }

    // Where the reference run put item number, relative to its top
    // ("folder/3"), without the extension.
    static QString ItemPath(const QTemporaryDir& eml, int number)
    {
        const QString name = QStringLiteral("/%1.eml").arg(number);
        for (const QString& file : FilesBelow(eml.path(), name))
            if (file.endsWith(name))
                return QDir(eml.path()).relativeFilePath(file).chopped(4);
        return {};
    }

    static QTemporaryDir* s_enronEml;
    static QTemporaryDir* s_sampleEml;
};

QTemporaryDir* DriveSave::s_enronEml = nullptr;
QTemporaryDir* DriveSave::s_sampleEml = nullptr;

// Every type, onto a FAT drive and onto one through FUSE, as it saves onto
// this machine's own disk: every item, whole, and no work file left.
TEST_F(DriveSave, EveryTypeSavesWholeOntoADriveWithoutLinks)
{
    enum class Read { FilePerItem, Mbox, MailStore, Pst };
    const struct
    {
        const char* type;
        const char* extension;
        Read read;
    } cases[] = {
        {"eml", ".eml", Read::FilePerItem},   {"msg", ".msg", Read::FilePerItem},  {"txt", ".txt", Read::FilePerItem},
        {"rtf", ".rtf", Read::FilePerItem},   {"doc", ".doc", Read::FilePerItem},  {"html", ".HTML", Read::FilePerItem},
        {"mhtml", ".mht", Read::FilePerItem}, {"pdf", ".pdf", Read::FilePerItem},  {"mbox", "", Read::Mbox},
        {"dbx", "", Read::MailStore},         {"pst", "", Read::Pst},
    };
    for (const char* kind : {"fat", "fuse"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(kind) + " " + c.type);
            const bool pdf = std::string(c.type) == "pdf";
            const QTemporaryDir& eml = pdf ? *s_sampleEml : *s_enronEml;
            const int items = pdf ? 2 : 71;
            QTemporaryDir drive;
            const QString out = drive.filePath(QStringLiteral("out"));
            ASSERT_TRUE(QDir().mkpath(out));
            QStringList args{pdf ? kSample : kEnron, QStringLiteral("/"), out, QStringLiteral("--type"),
                             QLatin1String(c.type)};
            if (c.read == Read::MailStore)
                args << QStringLiteral("--store-folder") << drive.filePath(QStringLiteral("mail"));
            const CDriverRun run = RunSaveStore(args, QString(), {}, OnDrive(drive.path(), kind));
            EXPECT_EQ(run.exitCode, 0) << run.report.toStdString();
            EXPECT_TRUE(run.report.startsWith(QStringLiteral("%1 item(s) saved to ").arg(items)))
                << run.report.toStdString();
            const QStringList files = AllFilesBelow(drive.path());
            EXPECT_EQ(files.filter(QRegularExpression(QStringLiteral("\\.part$|\\.MHT$"))), QStringList());
            switch (c.read) {
            case Read::FilePerItem:
                EXPECT_EQ(CompareWithEmlRun(eml.path(), out, QLatin1String(c.extension)), QString::number(items));
                EXPECT_EQ(files.size(), items);
                break;
            case Read::Mbox:
                ASSERT_EQ(files.size(), 1);
                EXPECT_EQ(CompareWithEmlRun(eml.path(), drive.filePath(files[0]), QStringLiteral("mbox")),
                          QStringLiteral("71"));
                break;
            case Read::MailStore:
                EXPECT_EQ(CompareWithEmlRun(eml.path(), drive.filePath(QStringLiteral("mail/.Drafts")),
                                            QStringLiteral("maildir")),
                          QStringLiteral("71"));
                break;
            case Read::Pst: {
                ASSERT_EQ(files, QStringList{QStringLiteral("out/ENRON.PST")});
                QTemporaryDir peer;
                const QString target = peer.filePath(QStringLiteral("x"));
                RunTool(QStringLiteral("pffexport"),
                        {QStringLiteral("-q"), QStringLiteral("-t"), target, drive.filePath(files[0])});
                EXPECT_EQ(FolderCounts(target + QStringLiteral(".export"), QStringLiteral("pff")),
                          FolderCounts(eml.path(), QStringLiteral("eml")));
                break;
            }
            }
        }
    }
}

// A drive that keeps no file modes refuses the mode the store asks for its
// folder list (the kernel's FAT drivers with EPERM, FUSE's FAT driver with
// ENOSYS): the store is made there all the same, and opened again by the
// next run, which finds a folder another program made since and so writes
// the list anew. Python's mailbox reads both runs' messages.
TEST_F(DriveSave, TheMailStoreIsMadeOnADriveThatKeepsNoFileModes)
{
    for (const char* kind : {"fat", "fusefat"}) {
        SCOPED_TRACE(kind);
        QTemporaryDir drive;
        const QString mail = drive.filePath(QStringLiteral("mail"));
        const QStringList args{kEnron, QStringLiteral("/"), QStringLiteral("Drafts"), QStringLiteral("--type"),
                               QStringLiteral("dbx"), QStringLiteral("--store-folder"), mail};
        const CDriverRun first = RunSaveStore(args, QString(), {}, OnDrive(drive.path(), kind));
        EXPECT_EQ(first.exitCode, 0) << first.report.toStdString();
        EXPECT_EQ(CompareWithEmlRun(s_enronEml->path(), mail + QStringLiteral("/.Drafts"), QStringLiteral("maildir")),
                  QStringLiteral("71"));
        for (const char* sub : {"cur", "new", "tmp"})
            ASSERT_TRUE(QDir().mkpath(mail + QStringLiteral("/.Elsewhere/") + QLatin1String(sub)));
        const CDriverRun second = RunSaveStore(args, QString(), {}, OnDrive(drive.path(), kind));
        EXPECT_EQ(second.exitCode, 0) << second.report.toStdString();
        EXPECT_TRUE(ReadAll(mail + QStringLiteral("/folder-ids")).endsWith("\tElsewhere\n"));
        EXPECT_EQ(RunTool(QStringLiteral("python3"),
                          {QStringLiteral("-c"),
                           QStringLiteral("import mailbox, sys\n"
                                          "store = mailbox.Maildir(sys.argv[1], create=False)\n"
                                          "print(sorted(store.list_folders()), len(store.get_folder('Drafts')))\n"),
                           mail}),
                  QStringLiteral("['Deleted Items', 'Drafts', 'Elsewhere', 'Outbox', 'Sent Items'] 142"));
    }
}

// The local mail store's own files on a drive that reports a failed write
// only at the close: the first subfolder's marker of a new store, and the
// folder list of a store that holds a run's messages and finds a folder
// another program made since. The run says what it could not write, with
// the system's cause, and ends as a run with a warning; its messages are
// delivered into the folder chosen, and those of before stay, as Python's
// mailbox reads them.
TEST_F(DriveSave, AMailStoreWhoseOwnFileFailsSaysWhyAndKeepsItsMessages)
{
    QTemporaryDir drive;
    const auto args = [&](const QString& mail) {
        return QStringList{kEnron, QStringLiteral("/"), QStringLiteral("Drafts"), QStringLiteral("--type"),
                           QStringLiteral("dbx"), QStringLiteral("--store-folder"), mail};
    };
    const QString saved = QStringLiteral("71 item(s) saved to the local mail store folder ");
    const QStringList failFirstClose =
        OnDrive(drive.path(), "native", {QStringLiteral("QUORLIN_TEST_DRIVE_FAIL_CLOSE=1"), QStringLiteral("LC_ALL=C.UTF-8")});
    const QString fresh = drive.filePath(QStringLiteral("fresh"));
    const CDriverRun made = RunSaveStore(args(fresh), QString(), {}, failFirstClose);
    EXPECT_EQ(made.exitCode, 1) << made.report.toStdString();
    EXPECT_TRUE(made.report.contains(saved)) << made.report.toStdString();
    EXPECT_TRUE(made.report.contains(
        QStringLiteral("Unable to write the subfolder marker %1/.Outbox/maildirfolder of the mail store: "
                       "Input/output error")
            .arg(fresh)))
        << made.report.toStdString();
    EXPECT_EQ(CompareWithEmlRun(s_enronEml->path(), fresh + QStringLiteral("/.Drafts"), QStringLiteral("maildir")),
              QStringLiteral("71"));

    const QString mail = drive.filePath(QStringLiteral("mail"));
    const CDriverRun first = RunSaveStore(args(mail), QString(), {}, OnDrive(drive.path(), "native"));
    ASSERT_EQ(first.exitCode, 0) << first.report.toStdString();
    for (const char* sub : {"cur", "new", "tmp"})
        ASSERT_TRUE(QDir().mkpath(mail + QStringLiteral("/.Elsewhere/") + QLatin1String(sub)));
    const CDriverRun second = RunSaveStore(args(mail), QString(), {}, failFirstClose);
    EXPECT_EQ(second.exitCode, 1) << second.report.toStdString();
    EXPECT_TRUE(second.report.contains(saved)) << second.report.toStdString();
    EXPECT_TRUE(second.report.contains(
        QStringLiteral("Unable to write the folder list of the mail store %1/folder-ids: Input/output error").arg(mail)))
        << second.report.toStdString();
    EXPECT_EQ(RunTool(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral("-c"),
                       QStringLiteral("import mailbox, sys\n"
                                      "box = mailbox.Maildir(sys.argv[1], create=False)\n"
                                      "print(sum(1 for m in box if m['Subject'] is not None))"),
                       mail + QStringLiteral("/.Drafts")}),
              QStringLiteral("142"));
}

// A message of the local mail store whose file the drive fails at the
// close: that item is listed as not saved with the system's cause, as the
// other types list theirs, and the store holds every other item, on a drive
// with links and on one without.
TEST_F(DriveSave, AStoreMessageFailedAtTheCloseIsNotSavedWithTheCause)
{
    for (const char* kind : {"native", "fat"}) {
        SCOPED_TRACE(kind);
        QTemporaryDir drive;
        const QString mail = drive.filePath(QStringLiteral("mail"));
        // A new store closes five files of its own; the sixth close is the
        // first message's.
        const CDriverRun run = RunSaveStore(
            {kEnron, QStringLiteral("/"), QStringLiteral("Drafts"), QStringLiteral("--type"), QStringLiteral("dbx"),
             QStringLiteral("--store-folder"), mail},
            QString(), {},
            OnDrive(drive.path(), kind,
                    {QStringLiteral("QUORLIN_TEST_DRIVE_FAIL_CLOSE=6"), QStringLiteral("LC_ALL=C.UTF-8")}));
        EXPECT_EQ(run.exitCode, 1) << run.report.toStdString();
        EXPECT_TRUE(run.report.startsWith(QStringLiteral("70 item(s) saved to the local mail store folder ")))
            << run.report.toStdString();
        static const QRegularExpression kNotSaved(
            QStringLiteral("\n1 item\\(s\\) not saved:\n[^\n]* \\| Item \\d+: ([^\n]*) \\| The message could not be "
                           "written to the store folder: Input/output error\n$"));
        const QRegularExpressionMatch line = kNotSaved.match(run.report);
        ASSERT_TRUE(line.hasMatch()) << run.report.toStdString();
        const QStringList compared =
            CompareWithEmlRun(s_enronEml->path(), mail + QStringLiteral("/.Drafts"), QStringLiteral("maildir"))
                .split(QLatin1Char('\n'));
        ASSERT_EQ(compared.size(), 2) << compared.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(compared[0], QStringLiteral("70"));
        EXPECT_TRUE(compared[1].contains(line.captured(1).simplified())) << compared[1].toStdString();
    }
}

// FUSE's FAT driver refuses a write past a file's end, which the PST file
// needs: the run ends as with any PST that could not be written (the items
// counted not saved, the file set aside), and names the system's cause.
TEST_F(DriveSave, APstTheDriveRefusesNamesTheCause)
{
    QTemporaryDir drive;
    const QString out = drive.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));
    const CDriverRun run =
        RunSaveStore({kEnron, QStringLiteral("/"), out, QStringLiteral("--type"), QStringLiteral("pst")}, QString(), {},
                     OnDrive(drive.path(), "fusefat"));
    EXPECT_EQ(run.exitCode, 1) << run.report.toStdString();
    const QString cause = QString::fromLocal8Bit(std::strerror(EPERM));
    const QString pst = out + QStringLiteral("/ENRON.PST");
    EXPECT_TRUE(run.report.startsWith(
        QStringLiteral("The PST file %1 could not be finished (Unable to finish the PST file: %2); what was written "
                       "to it is kept as %1.unfinished")
            .arg(pst, cause)))
        << run.report.toStdString();
    EXPECT_TRUE(run.report.contains(QStringLiteral("0 item(s) saved to ")));
    // Every item is accounted for, each one the file did not take with the cause.
    static const QRegularExpression kItemLine(QStringLiteral("\n[^\n|]+ \\| ([^\n|]*) \\| ([^\n]*)"));
    int notSaved = 0;
    for (const QRegularExpressionMatch& line : kItemLine.globalMatch(run.report)) {
        if (line.captured(1) == pst) {
            EXPECT_EQ(line.captured(2).toStdString(), ("Unable to write the PST file: " + cause).toStdString());
            ++notSaved;
        } else {
            const QStringList words = line.captured(2).split(QLatin1Char(' '));
            notSaved += words.value(0).toInt();
        }
    }
    EXPECT_EQ(notSaved, 71) << run.report.toStdString();
    EXPECT_EQ(AllFilesBelow(out), QStringList{QStringLiteral("ENRON.PST.unfinished")});
}

// A drive that reports a failed write only at the close (as network and
// FUSE file systems do): the item whose file it was is listed as not saved,
// with the reason and the system's cause, and no file stays under its
// name; every other item is saved. Through the message file's own route (a
// file without a name, or one under a temp name on a FAT drive) and through
// a whole file's, the engine's and the run's own (EML).
TEST_F(DriveSave, AWriteFailedAtTheCloseLeavesItsItemUnsaved)
{
    const QString reason = QStringLiteral("Unable to write the file: Input/output error");
    for (const char* kind : {"native", "fat"}) {
        for (const char* extension : {".msg", ".txt", ".eml"}) {
            SCOPED_TRACE(std::string(kind) + " " + extension);
            QTemporaryDir drive;
            const QString out = drive.filePath(QStringLiteral("out"));
            ASSERT_TRUE(QDir().mkpath(out));
            // One item at a time: the fifth output is the fifth item. The
            // system's words are its untranslated ones.
            const CDriverRun run = RunSaveStore(
                {kEnron, QStringLiteral("/"), out, QStringLiteral("--type"), QLatin1String(extension + 1),
                 QStringLiteral("--one-at-a-time")},
                QString(), {},
                OnDrive(drive.path(), kind,
                        {QStringLiteral("QUORLIN_TEST_DRIVE_FAIL_CLOSE=5"), QStringLiteral("LC_ALL=C.UTF-8")}));
            EXPECT_EQ(run.exitCode, 1) << run.report.toStdString();
            EXPECT_TRUE(run.report.startsWith(QStringLiteral("70 item(s) saved to "))) << run.report.toStdString();
            // The engine names the item by the file it could not make, the
            // run by its number and subject.
            static const QRegularExpression kNotSaved(
                QStringLiteral("\n1 item\\(s\\) not saved:\n[^\n|]* \\| ([^\n|]*) \\| ([^\n]*)\n"));
            const QRegularExpressionMatch line = kNotSaved.match(run.report);
            ASSERT_TRUE(line.hasMatch()) << run.report.toStdString();
            EXPECT_EQ(line.captured(2), reason);
            const QStringList compared =
                CompareWithEmlRun(s_enronEml->path(), out, QLatin1String(extension)).split(QLatin1Char('\n'));
            ASSERT_EQ(compared.size(), 2) << compared.join(QLatin1Char('\n')).toStdString();
            EXPECT_EQ(compared[0], QStringLiteral("70"));
            ASSERT_TRUE(compared[1].startsWith(QStringLiteral("missing "))) << compared[1].toStdString();
            const QString item = compared[1].mid(8).chopped(4);
            if (std::string(extension) != ".eml") {
                EXPECT_EQ(line.captured(1), out + QLatin1Char('/') + item + QLatin1String(extension));
            }
            EXPECT_EQ(AllFilesBelow(out).size(), 70);
        }
    }
}

// An MBOX file whose close the system fails may lack any message of it, not
// only the last: no item counts as saved, the box gives the system's cause,
// and the file leaves its name for ".unfinished", as an unfinished PST does.
// On a drive with links and on one without (where the rename cannot use one).
TEST_F(DriveSave, AnMboxWhoseCloseFailedIsSetAsideWithItsItemsNotSaved)
{
    for (const char* kind : {"native", "fat"}) {
        SCOPED_TRACE(kind);
        QTemporaryDir drive;
        const QString out = drive.filePath(QStringLiteral("out"));
        ASSERT_TRUE(QDir().mkpath(out));
        // The MBOX is the run's only file on the drive; the system's words
        // are its untranslated ones.
        const CDriverRun run = RunSaveStore(
            {kEnron, QStringLiteral("/"), out, QStringLiteral("--type"), QStringLiteral("mbox")}, QString(), {},
            OnDrive(drive.path(), kind,
                    {QStringLiteral("QUORLIN_TEST_DRIVE_FAIL_CLOSE=1"), QStringLiteral("LC_ALL=C.UTF-8")}));
        EXPECT_EQ(run.exitCode, 1) << run.report.toStdString();
        const QString mbox = out + QStringLiteral("/enron.mbox");
        EXPECT_EQ(run.report, QStringLiteral("Unable to write the MBOX file %1 (Input/output error); what was written "
                                             "to it is kept as %1.unfinished and may be incomplete.\n"
                                             "0 item(s) saved to %2/\n\n71 item(s) not saved:\n"
                                             "enron.mbox |  | 71 item(s) not saved: written to the MBOX file that "
                                             "could not be finished (Input/output error)\n")
                                  .arg(mbox, out));
        EXPECT_EQ(AllFilesBelow(drive.path()), QStringList{QStringLiteral("out/enron.mbox.unfinished")});
    }
}

// A run that a file size limit stopped says what the MBOX file holds; when
// its close then fails too, that no longer stands: the stop keeps its
// reason, and the file is set aside with none of its messages saved.
TEST_F(DriveSave, AnMboxStoppedByALimitWhoseCloseFailedClaimsNoMessages)
{
    QTemporaryDir drive;
    const QString out = drive.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));
    const CDriverRun run = RunSaveStore(
        {kEnron, QStringLiteral("/"), out, QStringLiteral("--type"), QStringLiteral("mbox"),
         QStringLiteral("--one-at-a-time")},
        QString(),
        [] {
            std::signal(SIGXFSZ, SIG_DFL);
            const rlimit fileLimit{64 * 1024, 64 * 1024};
            ::setrlimit(RLIMIT_FSIZE, &fileLimit);
        },
        OnDrive(drive.path(), "native",
                {QStringLiteral("QUORLIN_TEST_DRIVE_FAIL_CLOSE=1"), QStringLiteral("LC_ALL=C.UTF-8")}));
    EXPECT_EQ(run.exitCode, 1) << run.report.toStdString();
    const QString mbox = out + QStringLiteral("/enron.mbox");
    EXPECT_TRUE(run.report.startsWith(QStringLiteral("Saving stopped: %1\nUnable to write the MBOX file %2 "
                                                     "(Input/output error); what was written to it is kept as "
                                                     "%2.unfinished and may be incomplete.\n0 item(s) saved to ")
                                          .arg(kDestinationFileTooLargeText, mbox)))
        << run.report.toStdString();
    EXPECT_FALSE(run.report.contains(QStringLiteral("holds"))) << run.report.toStdString();
    EXPECT_EQ(AllFilesBelow(drive.path()), QStringList{QStringLiteral("out/enron.mbox.unfinished")});
}

// Another program takes an item's output name after the run chose it and
// before the file is named (the engine's file, a file a worker's engine
// made that the run moves into place, or the run's own EML): the item takes
// the next free number, the end box says which file that is, and the other
// program's file stays as it was. On every kind of drive, one item at a time
// and with workers composing and converting ahead.
TEST_F(DriveSave, ANameTakenMeanwhileGoesToTheNextNumber)
{
    const QString item = ItemPath(*s_enronEml, 3);
    ASSERT_FALSE(item.isEmpty());
    for (const char* kind : {"native", "fat", "fuse"}) {
        for (const char* extension : {".msg", ".txt", ".eml"}) {
            for (const bool ahead : {false, true}) {
                SCOPED_TRACE(std::string(kind) + " " + extension + (ahead ? " workers" : " one at a time"));
                QTemporaryDir drive;
                const QString out = drive.filePath(QStringLiteral("out"));
                ASSERT_TRUE(QDir().mkpath(out));
                const QString taken = out + QLatin1Char('/') + item + QLatin1String(extension);
                const QString next = out + QLatin1Char('/') + item + QStringLiteral("(1)") + QLatin1String(extension);
                QStringList args{kEnron, QStringLiteral("/"), out, QStringLiteral("--type"), QLatin1String(extension + 1)};
                args << (ahead ? QStringList{QStringLiteral("--workers"), QStringLiteral("3")}
                               : QStringList{QStringLiteral("--one-at-a-time")});
                const CDriverRun run = RunSaveStore(
                    args, QString(), {},
                    OnDrive(drive.path(), kind,
                            {QStringLiteral("QUORLIN_TEST_DRIVE_TAKE=out/") + item + QLatin1String(extension)}));
                EXPECT_EQ(run.exitCode, 0) << run.report.toStdString();
                const QFileInfo went(next);
                EXPECT_TRUE(run.report.startsWith(
                    QStringLiteral("Output written under the next free name, as another program took the name chosen "
                                   "meanwhile: %1 in %2\n71 item(s) saved to ")
                        .arg(went.fileName(), went.path())))
                    << run.report.toStdString();
                EXPECT_EQ(ReadAll(taken), kTakenText);
                EXPECT_EQ(AllFilesBelow(out).size(), 72);
                // The item under the number it took reads as the others.
                ASSERT_TRUE(QFile::remove(taken) && QFile::rename(next, taken));
                EXPECT_EQ(CompareWithEmlRun(s_enronEml->path(), out, QLatin1String(extension)), QStringLiteral("71"));
            }
        }
    }
}

// A drive that says it renamed a file and loses it (a FAT drive through
// FUSE lost the 16th long-named message of a local mail store so): the item
// whose file it lost is listed as not saved, with the reason, and every
// item the run says it saved is there, read back by Python's mailbox and
// olefile. A file a worker's engine made that the run moves into place and
// the drive loses is converted again by the run's engine, which names its
// file without a rename there: every item is saved.
TEST_F(DriveSave, AFileTheDriveLostIsNotSaved)
{
    const QString item = ItemPath(*s_enronEml, 3);
    ASSERT_FALSE(item.isEmpty());
    const struct
    {
        const char* name;
        const char* kind;
        QStringList args;
        QStringList lose;
        int saved;
    } cases[] = {
        {"mail store, 16th message", "fusefat",
         {QStringLiteral("--type"), QStringLiteral("dbx"), QStringLiteral("--one-at-a-time")},
         {QStringLiteral("QUORLIN_TEST_DRIVE_LOSE=mail/.Drafts/new/*"), QStringLiteral("QUORLIN_TEST_DRIVE_LOSE_NTH=16")},
         70},
        {"message file renamed by the engine", "fat",
         {QStringLiteral("--type"), QStringLiteral("msg"), QStringLiteral("--one-at-a-time")},
         {QStringLiteral("QUORLIN_TEST_DRIVE_LOSE=out/") + item + QStringLiteral(".msg")},
         70},
        {"message files converted ahead", "native",
         {QStringLiteral("--type"), QStringLiteral("msg"), QStringLiteral("--workers"), QStringLiteral("3")},
         {QStringLiteral("QUORLIN_TEST_DRIVE_LOSE=out/*.msg")},
         71},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir drive;
        const QString out = drive.filePath(QStringLiteral("out"));
        const QString mail = drive.filePath(QStringLiteral("mail"));
        ASSERT_TRUE(QDir().mkpath(out));
        const bool store = c.args.contains(QStringLiteral("dbx"));
        QStringList args = QStringList{kEnron, QStringLiteral("/"), out} + c.args;
        if (store)
            args << QStringLiteral("--store-folder") << mail;
        const CDriverRun run = RunSaveStore(args, QString(), {}, OnDrive(drive.path(), c.kind, c.lose));
        EXPECT_EQ(run.exitCode, c.saved == 71 ? 0 : 1) << run.report.toStdString();
        EXPECT_TRUE(run.report.startsWith(QStringLiteral("%1 item(s) saved to ").arg(c.saved)))
            << run.report.toStdString();
        if (c.saved < 71) {
            static const QRegularExpression kNotSaved(
                QStringLiteral("\n1 item\\(s\\) not saved:\n[^\n|]* \\| [^\n|]* \\| ([^\n]*)\n"));
            EXPECT_EQ(kNotSaved.match(run.report).captured(1), kFileLostText) << run.report.toStdString();
        }
        const QStringList compared =
            CompareWithEmlRun(s_enronEml->path(), store ? mail + QStringLiteral("/.Drafts") : out,
                              store ? QStringLiteral("maildir") : QStringLiteral(".msg"))
                .split(QLatin1Char('\n'));
        EXPECT_EQ(compared.value(0), QString::number(c.saved)) << compared.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(compared.size(), c.saved == 71 ? 1 : 2) << compared.join(QLatin1Char('\n')).toStdString();
        // No work file and no claim stays behind.
        EXPECT_EQ(AllFilesBelow(drive.path()).filter(QRegularExpression(QStringLiteral("\\.part$|/tmp/"))),
                  QStringList());
    }
}

// A work file's writeback starts early only where the file stays: one
// renamed into the destination on the work folder's own drive, never one
// copied onto another drive and removed (whole all the same). Either way
// the destination's file system is synced last, before the run reports its
// files saved. Each item a file converted by the workers' engines (some of
// the items, see ComposeAheadTest), or the composed file itself for the
// OST's contacts.
TEST_F(DriveSave, OnlyAWorkFileThatStaysIsWrittenBackEarly)
{
    const QString ost = QStringLiteral(OST_FIXTURES_DIR "/pst-extractor-npm/mtnman1965@outlook.com.ost");
    const struct
    {
        const QString& store;
        const char* type;
        int items;
    } cases[] = {{kEnron, "msg", 71}, {kEnron, "txt", 71}, {ost, "eml", 238}};
    for (const char* kind : {"native", "other"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(kind) + " " + c.type);
            QTemporaryDir drive;
            QTemporaryDir logFolder;
            const QString out = drive.filePath(QStringLiteral("out"));
            ASSERT_TRUE(QDir().mkpath(out));
            const QString log = logFolder.filePath(QStringLiteral("log"));
            const CDriverRun run = RunSaveStore(
                {c.store, QStringLiteral("/"), out, QStringLiteral("--type"), QLatin1String(c.type),
                 QStringLiteral("--workers"), QStringLiteral("3")},
                QString(), {}, OnDrive(drive.path(), kind, {QStringLiteral("QUORLIN_TEST_DRIVE_LOG=") + log}));
            EXPECT_EQ(run.exitCode, 0) << run.report.toStdString();
            EXPECT_TRUE(run.report.startsWith(QStringLiteral("%1 item(s) saved to ").arg(c.items)))
                << run.report.toStdString();
            if (&c.store == &kEnron) {
                EXPECT_EQ(CompareWithEmlRun(s_enronEml->path(), out, QLatin1Char('.') + QLatin1String(c.type)),
                          QString::number(c.items));
            }
            const QStringList lines = QString::fromUtf8(ReadAll(log)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            const QString onDrive = QFileInfo(drive.path()).canonicalFilePath() + QLatin1Char('/');
            const QStringList workFiles =
                lines.filter(QRegularExpression(QStringLiteral("^writeback (?!") + QRegularExpression::escape(onDrive)
                                                + QLatin1Char(')')));
            if (std::string(kind) == "native")
                EXPECT_FALSE(workFiles.isEmpty()) << lines.join(QLatin1Char('\n')).toStdString();
            else
                EXPECT_TRUE(workFiles.isEmpty()) << workFiles.join(QLatin1Char('\n')).toStdString();
            ASSERT_FALSE(lines.isEmpty());
            EXPECT_EQ(lines.last(), QStringLiteral("syncfs ") + QFileInfo(out).canonicalFilePath());
        }
    }
}

// In a PDF run, the page the engine makes for printing is ours to print and
// remove: one written under the next number because its name was taken
// meanwhile is the one printed and removed, and said nowhere. The PDF itself,
// its name taken meanwhile, goes to the next free name as the engine's files
// do, and the end box says which. The other program's file stays as it was.
TEST_F(DriveSave, APdfRunLeavesANameTakenMeanwhileAlone)
{
    const QString item = ItemPath(*s_sampleEml, 1);
    ASSERT_FALSE(item.isEmpty());
    for (const char* extension : {".MHT", ".pdf"}) {
        SCOPED_TRACE(extension);
        const bool page = std::string(extension) == ".MHT";
        QTemporaryDir drive;
        const QString out = drive.filePath(QStringLiteral("out"));
        ASSERT_TRUE(QDir().mkpath(out));
        const QString taken = out + QLatin1Char('/') + item + QLatin1String(extension);
        const CDriverRun run = RunSaveStore(
            {kSample, QStringLiteral("/"), out, QStringLiteral("--type"), QStringLiteral("pdf")}, QString(), {},
            OnDrive(drive.path(), "native", {QStringLiteral("QUORLIN_TEST_DRIVE_TAKE=out/") + item + extension}));
        EXPECT_EQ(run.exitCode, 0) << run.report.toStdString();
        EXPECT_EQ(ReadAll(taken), kTakenText);
        const QFileInfo next(out + QLatin1Char('/') + item + QStringLiteral("(1).pdf"));
        if (page) {
            EXPECT_TRUE(run.report.startsWith(QStringLiteral("2 item(s) saved to "))) << run.report.toStdString();
            EXPECT_EQ(AllFilesBelow(out).filter(QStringLiteral(".MHT")), QStringList{item + QStringLiteral(".MHT")});
        } else {
            EXPECT_TRUE(run.report.startsWith(QStringLiteral("Output written under the next free name, as another "
                                                             "program took the name chosen meanwhile: %1 in %2\n"
                                                             "2 item(s) saved to ")
                                                  .arg(next.fileName(), next.path())))
                << run.report.toStdString();
            ASSERT_TRUE(QFile::remove(taken) && QFile::rename(next.filePath(), taken));
        }
        EXPECT_EQ(CompareWithEmlRun(s_sampleEml->path(), out, QStringLiteral(".pdf")), QStringLiteral("2"));
    }
}

} // namespace
