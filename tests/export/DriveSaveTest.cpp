// Save runs onto drives this machine has none of, made by a library
// preloaded into every process of the run (the driver, its engines, the
// printing stand-in; tests/support/DriveShim.cpp): a FAT or exFAT drive (no
// unnamed files, no hard links), one through FUSE that cannot refuse a
// taken name as it renames either, a drive that reports a failed write only
// at the close, and another program taking an output's name just before the
// run names its file. Every type saves whole, read back by readers we did
// not write; nothing already there is replaced and nothing half-made stays.
#include "SaveStoreDriver.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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

// A drive that reports a failed write only at the close (as network and
// FUSE file systems do): the item whose file it was is listed as not saved,
// with the reason, and no file stays under its name; every other item is
// saved. Through the message file's own route (a file without a name, or
// one under a temp name on a FAT drive) and through a whole file's.
TEST_F(DriveSave, AWriteFailedAtTheCloseLeavesItsItemUnsaved)
{
    for (const char* kind : {"native", "fat"}) {
        for (const char* extension : {".msg", ".txt"}) {
            SCOPED_TRACE(std::string(kind) + " " + extension);
            QTemporaryDir drive;
            const QString out = drive.filePath(QStringLiteral("out"));
            ASSERT_TRUE(QDir().mkpath(out));
            // One item at a time: the engine's fifth output is the fifth item.
            const CDriverRun run = RunSaveStore(
                {kEnron, QStringLiteral("/"), out, QStringLiteral("--type"), QLatin1String(extension + 1),
                 QStringLiteral("--one-at-a-time")},
                QString(), {}, OnDrive(drive.path(), kind, {QStringLiteral("QUORLIN_TEST_DRIVE_FAIL_CLOSE=5")}));
            EXPECT_EQ(run.exitCode, 1) << run.report.toStdString();
            EXPECT_TRUE(run.report.startsWith(QStringLiteral("70 item(s) saved to "))) << run.report.toStdString();
            // The engine names the item by the file it could not make.
            static const QRegularExpression kNotSaved(
                QStringLiteral("\n1 item\\(s\\) not saved:\n[^\n]* \\| ([^\n]*)\\.[a-z]+ \\| Unable to write the file\n"));
            const QRegularExpressionMatch line = kNotSaved.match(run.report);
            ASSERT_TRUE(line.hasMatch()) << run.report.toStdString();
            const QString item = QDir(out).relativeFilePath(line.captured(1));
            EXPECT_TRUE(QFile::exists(s_enronEml->filePath(item + QStringLiteral(".eml")))) << item.toStdString();
            EXPECT_FALSE(QFile::exists(out + QLatin1Char('/') + item + QLatin1String(extension)));
            EXPECT_EQ(AllFilesBelow(out).size(), 70);
            EXPECT_EQ(CompareWithEmlRun(s_enronEml->path(), out, QLatin1String(extension)),
                      QStringLiteral("70\nmissing ") + item + QStringLiteral(".eml"));
        }
    }
}

// Another program takes an item's output name after the run chose it and
// before the file is named (the engine's file, or a file a worker's engine
// made that the run moves into place): the item takes the next free number,
// as an EML does, and the other program's file stays as it was. On every
// kind of drive, one item at a time and with workers converting ahead.
TEST_F(DriveSave, ANameTakenMeanwhileGoesToTheNextNumber)
{
    const QString item = ItemPath(*s_enronEml, 3);
    ASSERT_FALSE(item.isEmpty());
    for (const char* kind : {"native", "fat", "fuse"}) {
        for (const char* extension : {".msg", ".txt"}) {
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
                EXPECT_TRUE(run.report.startsWith(QStringLiteral("71 item(s) saved to "))) << run.report.toStdString();
                EXPECT_EQ(ReadAll(taken), kTakenText);
                EXPECT_EQ(AllFilesBelow(out).size(), 72);
                // The item under the number it took reads as the others.
                ASSERT_TRUE(QFile::remove(taken) && QFile::rename(next, taken));
                EXPECT_EQ(CompareWithEmlRun(s_enronEml->path(), out, QLatin1String(extension)), QStringLiteral("71"));
            }
        }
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

// The page the engine makes for printing is ours to print and remove: one
// written under the next number because its name was taken meanwhile is the
// one printed and removed, and the other program's file stays as it was.
TEST_F(DriveSave, APageNameTakenMeanwhileIsNeitherPrintedNorRemoved)
{
    const QString item = ItemPath(*s_sampleEml, 1);
    ASSERT_FALSE(item.isEmpty());
    QTemporaryDir drive;
    const QString out = drive.filePath(QStringLiteral("out"));
            ASSERT_TRUE(QDir().mkpath(out));
    const CDriverRun run =
        RunSaveStore({kSample, QStringLiteral("/"), out, QStringLiteral("--type"), QStringLiteral("pdf")}, QString(),
                     {}, OnDrive(drive.path(), "native", {QStringLiteral("QUORLIN_TEST_DRIVE_TAKE=out/") + item + ".MHT"}));
    EXPECT_EQ(run.exitCode, 0) << run.report.toStdString();
    EXPECT_TRUE(run.report.startsWith(QStringLiteral("2 item(s) saved to "))) << run.report.toStdString();
    EXPECT_EQ(ReadAll(out + QLatin1Char('/') + item + QStringLiteral(".MHT")), kTakenText);
    EXPECT_EQ(AllFilesBelow(out).filter(QStringLiteral(".MHT")), QStringList{item + QStringLiteral(".MHT")});
    EXPECT_EQ(CompareWithEmlRun(s_sampleEml->path(), out, QStringLiteral(".pdf")), QStringLiteral("2"));
}

} // namespace
