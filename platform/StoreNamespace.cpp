#include "platform/StoreNamespace.h"

#include "platform/BinaryFile.h"
#include "platform/FullDisk.h"
#include "platform/ModifiedUtf7.h"
#include "platform/WorkFolders.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const QString CStoreNamespace::kIndexName = QStringLiteral("folder-ids");

namespace {

const QByteArray kInboxDiskName = QByteArrayLiteral("INBOX");
// An index larger than this is not ours; it is read no further.
constexpr qint64 kIndexLimit = 4 * 1024 * 1024;

const char* const kDefaultFolders[] = {"Outbox", "Sent Items", "Deleted Items", "Drafts"};

// Errors of a file system that keeps no file modes: the kernel's FAT and
// exFAT drivers refuse a mode they cannot hold (EPERM), drives through
// FUSE may have no such call (ENOSYS, EOPNOTSUPP).
bool KeepsNoFileModes(int error)
{
    return error == EPERM || error == ENOSYS || error == EOPNOTSUPP;
}

bool IsRealDirectory(const QString& path)
{
    struct stat st{};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakePrivateDirectory(const QString& path)
{
    if (IsRealDirectory(path))
        return true;
    return ::mkdir(QFile::encodeName(path).constData(), 0700) == 0;
}

bool MakeMaildir(const QString& folder)
{
    if (!MakePrivateDirectory(folder))
        return false;
    for (const char* sub : {"cur", "new", "tmp"})
        if (!MakePrivateDirectory(folder + QLatin1Char('/') + QLatin1String(sub)))
            return false;
    return true;
}

// dovecot and Courier mark a Maildir++ subfolder with this empty file; like
// the rest of the store it is the user's alone. 0, or the system's error
// (also one the drive reports only at the close).
int MakeSubfolderMarker(const QString& folder)
{
    const QByteArray marker = QFile::encodeName(folder + QStringLiteral("/maildirfolder"));
    const int fd = ::open(marker.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno == EEXIST ? 0 : errno;
    return ::close(fd) == 0 ? 0 : errno;
}

// A folder's name on disk: modified UTF-7 parts joined by '.', none empty.
bool IsSafeDiskName(const QByteArray& name)
{
    if (name.isEmpty() || name.contains('/') || name.contains('\0'))
        return false;
    for (const QByteArray& part : name.split('.'))
        if (part.isEmpty())
            return false;
    return true;
}

bool IsMaildir(const QString& folder)
{
    return IsRealDirectory(folder) && IsRealDirectory(folder + QStringLiteral("/cur"))
        && IsRealDirectory(folder + QStringLiteral("/new")) && IsRealDirectory(folder + QStringLiteral("/tmp"));
}

} // namespace

QString DefaultMailStoreRoot()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    return data.isEmpty() ? QString() : data + QStringLiteral("/mail/");
}

bool CStoreNamespace::Initialize(const QString& root)
{
    m_bOpen = false;
    m_entries.clear();
    m_strError.clear();
    m_strOwnFilesError.clear();
    m_strRoot = root.isEmpty() ? DefaultMailStoreRoot() : root;
    if (m_strRoot.isEmpty())
        return Fail(QStringLiteral("There is no data folder for the mail store"));
    if (!m_strRoot.endsWith(QLatin1Char('/')))
        m_strRoot += QLatin1Char('/');
    const QString rootDir = m_strRoot.chopped(1);
    QFileInfo info(rootDir);
    if (info.isSymLink())
        return Fail(QStringLiteral("The mail store %1 is a link, which is not followed").arg(rootDir));
    if (!info.exists()) {
        if (!CreateFolderPath(m_strRoot))
            return Fail(WriteFailureCauseText(errno, CWritePlace::Destination,
                                              QStringLiteral("Unable to make the mail store %1").arg(rootDir)));
        if (!CreateDefaultStore())
            return false;
        ::chmod(QFile::encodeName(rootDir).constData(), 0700);
    } else if (!IsRealDirectory(rootDir)) {
        return Fail(QStringLiteral("The mail store %1 is not a folder").arg(rootDir));
    } else if (!IsMaildir(rootDir) && !QFile::exists(m_strRoot + kIndexName)) {
        if (!CreateDefaultStore())
            return false;
    }
    LoadIndex();
    const qsizetype known = m_entries.size();
    AddFoldersOnDisk();
    if (m_entries.size() != known)
        SaveIndex();
    ResolveParents();
    m_bOpen = true;
    return true;
}

bool CStoreNamespace::Fail(const QString& text)
{
    m_strError = text;
    return false;
}

void CStoreNamespace::NoteOwnFileFailure(int error, const QString& what)
{
    if (m_strOwnFilesError.isEmpty())
        m_strOwnFilesError = WriteFailureCauseText(error, CWritePlace::Destination, what);
}

bool CStoreNamespace::CreateDefaultStore()
{
    const auto failed = [this] {
        return Fail(WriteFailureCauseText(errno, CWritePlace::Destination,
                                          QStringLiteral("Unable to make the folders of the mail store %1")
                                              .arg(m_strRoot.chopped(1))));
    };
    if (!MakeMaildir(m_strRoot.chopped(1)))
        return failed();
    m_entries.clear();
    m_entries.append({1, kInboxDiskName, 0, QString(), false});
    uint32_t id = 2;
    for (const char* name : kDefaultFolders) {
        const QByteArray disk = EncodeModifiedUtf7(QString::fromLatin1(name));
        const QString folder = m_strRoot + QLatin1Char('.') + QString::fromLatin1(disk);
        if (!MakeMaildir(folder))
            return failed();
        if (const int error = MakeSubfolderMarker(folder))
            NoteOwnFileFailure(error, QStringLiteral("Unable to write the subfolder marker %1/maildirfolder of the "
                                                     "mail store").arg(folder));
        m_entries.append({id++, disk, 0, QString(), false});
    }
    SaveIndex();
    return true;
}

void CStoreNamespace::LoadIndex()
{
    m_entries.clear();
    QFile file(m_strRoot + kIndexName);
    if (QFileInfo(file.fileName()).isSymLink() || !file.open(QIODevice::ReadOnly))
        return;
    const QByteArray text = file.read(kIndexLimit);
    for (const QByteArray& line : text.split('\n')) {
        const qsizetype tab = line.indexOf('\t');
        if (tab <= 0)
            continue;
        bool ok = false;
        const uint32_t id = line.left(tab).toUInt(&ok);
        const QByteArray disk = line.mid(tab + 1);
        if (!ok || id == 0 || !IsSafeDiskName(disk) || Find(id))
            continue;
        const bool taken = std::any_of(m_entries.cbegin(), m_entries.cend(),
                                       [&](const CEntry& e) { return e.diskName == disk; });
        if (!taken)
            m_entries.append({id, disk, 0, QString(), false});
    }
}

bool CStoreNamespace::SaveIndex()
{
    QByteArray text;
    for (const CEntry& entry : m_entries)
        text += QByteArray::number(entry.id) + '\t' + entry.diskName + '\n';
    const QString path = m_strRoot + kIndexName;
    const QString what = QStringLiteral("Unable to write the folder list of the mail store %1").arg(path);
    // Written whole under a name of its own, synced, and only then renamed
    // over the list of before, which stays as it was when any step fails:
    // also a write the drive reports failed only at the sync or the close.
    // A link planted at the list's name is replaced, never written through.
    const QByteArray temp = QFile::encodeName(path + QLatin1Char('.') + MakeMaildirUniqueName());
    CBinaryFile file;
    if (!file.CreateExclusiveAt(AT_FDCWD, temp)) {
        NoteOwnFileFailure(errno, what);
        return false;
    }
    const auto failed = [&](int error) {
        file.Close();
        ::unlink(temp.constData());
        NoteOwnFileFailure(error, what);
        return false;
    };
    // Private whatever the umask, also where an index of before was not. A
    // drive that keeps no file modes (FAT) refuses any: there the store is
    // as private as the drive's mount makes it.
    if (::fchmod(file.GetDescriptor(), S_IRUSR | S_IWUSR) != 0 && !KeepsNoFileModes(errno))
        return failed(errno);
    errno = 0;
    if (!file.Write(text.constData(), static_cast<uint64_t>(text.size())) || ::fsync(file.GetDescriptor()) != 0)
        return failed(errno);
    if (!file.Close())
        return failed(errno);
    if (::rename(temp.constData(), QFile::encodeName(path).constData()) != 0)
        return failed(errno);
    return true;
}

void CStoreNamespace::AddFoldersOnDisk()
{
    auto known = [&](const QByteArray& disk) {
        return std::any_of(m_entries.cbegin(), m_entries.cend(), [&](const CEntry& e) { return e.diskName == disk; });
    };
    // The folders a new store is made with keep the ids it gave them while
    // those are free, also when its list could not be written: an id chosen
    // in the folder dialog then names the same folder when the run opens the
    // store again.
    uint32_t id = 2;
    for (const char* name : kDefaultFolders) {
        const QByteArray disk = EncodeModifiedUtf7(QString::fromLatin1(name));
        if (!known(disk) && !Find(id) && IsMaildir(m_strRoot + QLatin1Char('.') + QString::fromLatin1(disk)))
            m_entries.append({id, disk, 0, QString(), false});
        ++id;
    }
    if (!known(kInboxDiskName) && !Find(1))
        m_entries.append({1, kInboxDiskName, 0, QString(), false});
    uint32_t next = 1;
    for (const CEntry& entry : m_entries)
        next = std::max(next, entry.id + 1);
    if (!known(kInboxDiskName))
        m_entries.append({next++, kInboxDiskName, 0, QString(), false});
    QDir dir(m_strRoot);
    QStringList names = dir.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                                      QDir::Name);
    for (const QString& name : names) {
        if (!name.startsWith(QLatin1Char('.')) || name.size() < 2)
            continue;
        const QByteArray disk = QFile::encodeName(name.mid(1));
        QString decoded;
        if (!IsSafeDiskName(disk) || !DecodeModifiedUtf7(disk, decoded) || known(disk))
            continue;
        if (IsMaildir(m_strRoot + name))
            m_entries.append({next++, disk, 0, QString(), false});
    }
}

void CStoreNamespace::ResolveParents()
{
    for (CEntry& entry : m_entries) {
        entry.present = IsMaildir(FolderPath(entry).chopped(1));
        if (entry.diskName == kInboxDiskName) {
            entry.displayName = QStringLiteral("Inbox");
            entry.parentId = 0;
            continue;
        }
        QList<QByteArray> parts = entry.diskName.split('.');
        QString last;
        DecodeModifiedUtf7(parts.last(), last);
        entry.displayName = last;
        entry.parentId = 0;
        // The nearest ancestor there is; a missing level's name stays in the child's.
        for (qsizetype n = parts.size() - 1; n > 0; --n) {
            QByteArray prefix = parts.mid(0, n).join('.');
            if (prefix.compare(kInboxDiskName, Qt::CaseInsensitive) == 0)
                prefix = kInboxDiskName;
            auto parent = std::find_if(m_entries.cbegin(), m_entries.cend(), [&](const CEntry& e) {
                return e.diskName == prefix && &e != &entry && IsMaildir(FolderPath(e).chopped(1));
            });
            if (parent != m_entries.cend()) {
                entry.parentId = parent->id;
                break;
            }
            QString missing;
            DecodeModifiedUtf7(parts[n - 1], missing);
            entry.displayName = missing + QLatin1Char('/') + entry.displayName;
        }
    }
}

QString CStoreNamespace::FolderPath(const CEntry& entry) const
{
    if (entry.diskName == kInboxDiskName)
        return m_strRoot;
    return m_strRoot + QLatin1Char('.') + QFile::decodeName(entry.diskName) + QLatin1Char('/');
}

const CStoreNamespace::CEntry* CStoreNamespace::Find(uint32_t id) const
{
    for (const CEntry& entry : m_entries)
        if (entry.id == id)
            return &entry;
    return nullptr;
}

QList<CStoreFolderProps> CStoreNamespace::GetSubFolders(uint32_t folderId) const
{
    QList<CStoreFolderProps> children;
    if (!m_bOpen)
        return children;
    for (const CEntry& entry : m_entries)
        if (entry.present && entry.parentId == folderId && entry.id != folderId)
            children.append({entry.id, entry.parentId, entry.displayName});
    std::stable_sort(children.begin(), children.end(), [](const CStoreFolderProps& a, const CStoreFolderProps& b) {
        return a.dwFolderId < b.dwFolderId;
    });
    return children;
}

std::unique_ptr<CStoreFolder> CStoreNamespace::OpenFolder(uint32_t folderId) const
{
    const CEntry* entry = m_bOpen ? Find(folderId) : nullptr;
    if (!entry || !entry->present)
        return nullptr;
    return std::make_unique<CStoreFolder>(FolderPath(*entry));
}
