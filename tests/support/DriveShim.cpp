// A preloaded library that makes one folder behave as a drive this machine
// has none of, for the processes of a test (the program's own, the engine,
// the printing stand-in). Only for tests: nothing of the program links it.
//
//   QUORLIN_TEST_DRIVE             the folder (absolute, no link on the way);
//                                  without it every call passes through
//   QUORLIN_TEST_DRIVE_KIND        what the folder is:
//     fat     (the default) a FAT or exFAT drive as the kernel's own drivers
//             give it: no unnamed files (open with O_TMPFILE fails with
//             EOPNOTSUPP), no hard links (link and linkat fail with EPERM),
//             no file modes (chmod and fchmod fail with EPERM), a rename
//             that refuses a taken name works
//     fuse    a drive through FUSE whose driver lacks the rename that
//             refuses a taken name (exFAT or NTFS there), or an old kernel:
//             as fat, but chmod and fchmod work (exFAT's driver there takes
//             a mode it cannot keep), and renameat2 with any flag is
//             refused with EINVAL
//     fusefat a FAT drive through FUSE's own FAT driver: as fuse, but
//             chmod and fchmod fail with ENOSYS, a write that starts past
//             a file's end (pwrite) is refused with EPERM, and so is one
//             the drive has no room for (ENOSPC, on a small disk the test
//             mounts there)
//     native  the calls work as the folder's own file system has them
//     other   a file system of its own, as a USB drive is beside the disk:
//             a rename or link between the folder and anywhere else fails
//             with EXDEV, and statx gives its paths a mount id (and device)
//             of their own
//   QUORLIN_TEST_DRIVE_FAIL_CLOSE  N: the Nth close, in each process, of a
//                                  file opened for writing in the folder
//                                  reports EIO (as a network or FUSE file
//                                  system reports a write it could not
//                                  make); the file is closed all the same.
//                                  Counted from the first open or close
//                                  that saw the setting as it is now
//   QUORLIN_TEST_DRIVE_TAKE        a path in the folder that another
//                                  program takes meanwhile: just before any
//                                  call would make a file there (create,
//                                  link or rename to it), a file of its own
//                                  appears there ("taken meanwhile\n")
//   QUORLIN_TEST_DRIVE_LOSE        a pattern (fnmatch, '*' across '/'
//                                  too) of paths in the folder: a rename
//                                  to such a path is made, says it
//                                  succeeded, and the drive loses the file
//                                  (it is gone from there), as a FAT drive
//                                  through FUSE was seen to do
//   QUORLIN_TEST_DRIVE_LOSE_NTH    N: only the Nth such rename, in each
//                                  process, is lost (counted as the closes
//                                  of QUORLIN_TEST_DRIVE_FAIL_CLOSE);
//                                  without it every one
//   QUORLIN_TEST_DRIVE_LOG         a file to which every process appends a
//                                  line for each early writeback it starts
//                                  ("writeback PATH", sync_file_range) and
//                                  each file system it syncs ("syncfs
//                                  PATH"), wherever the file lies; set
//                                  without the drive too
//
// The settings are read at every call, so a test in the process itself can
// point the folder somewhere else between cases.
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <mutex>
#include <new>
#include <stdio.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum class Kind { Fat, Fuse, FuseFat, Native, Other };

template <typename Function>
Function Real(const char* name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

using OpenAtFunction = int (*)(int, const char*, int, ...);
using LinkAtFunction = int (*)(int, const char*, int, const char*, int);
using RenameAt2Function = int (*)(int, const char*, int, const char*, unsigned);

OpenAtFunction RealOpenAt()
{
    static const OpenAtFunction real = Real<OpenAtFunction>("openat");
    return real;
}

std::string Drive()
{
    const char* root = ::getenv("QUORLIN_TEST_DRIVE");
    if (!root || !*root)
        return {};
    std::string path(root);
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

Kind DriveKind()
{
    const char* kind = ::getenv("QUORLIN_TEST_DRIVE_KIND");
    if (kind && std::strcmp(kind, "fuse") == 0)
        return Kind::Fuse;
    if (kind && std::strcmp(kind, "fusefat") == 0)
        return Kind::FuseFat;
    if (kind && std::strcmp(kind, "native") == 0)
        return Kind::Native;
    if (kind && std::strcmp(kind, "other") == 0)
        return Kind::Other;
    return Kind::Fat;
}

// The absolute path a call names (without resolving links or "..").
std::string Absolute(int folder, const char* path)
{
    if (!path)
        return {};
    if (path[0] == '/')
        return path;
    char base[PATH_MAX];
    if (folder == AT_FDCWD) {
        if (!::getcwd(base, sizeof base))
            return {};
    } else {
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", folder);
        const ssize_t length = ::readlink(link, base, sizeof base - 1);
        if (length < 0)
            return {};
        base[length] = '\0';
    }
    std::string absolute(base);
    if (path[0] != '\0')
        absolute += '/' + std::string(path);
    return absolute;
}

bool OnDrive(const std::string& path)
{
    const std::string drive = Drive();
    return !drive.empty() && !path.empty() && path.compare(0, drive.size(), drive) == 0
        && (path.size() == drive.size() || path[drive.size()] == '/');
}

bool OnDrive(int folder, const char* path)
{
    return !Drive().empty() && OnDrive(Absolute(folder, path));
}

// Where the file a call names lies: a descriptor's name under /proc (as an
// unnamed file is linked) is the file's own folder.
std::string Location(int folder, const char* path)
{
    std::string absolute = Absolute(folder, path);
    if (absolute.compare(0, 14, "/proc/self/fd/") == 0) {
        char target[PATH_MAX];
        const ssize_t length = ::readlink(absolute.c_str(), target, sizeof target - 1);
        if (length > 0)
            absolute.assign(target, static_cast<size_t>(length));
    }
    return absolute;
}

// A rename or link between a drive of its own and anywhere else, which the
// system refuses as it does between two file systems.
bool AcrossDrives(int fromFolder, const char* from, int toFolder, const char* to)
{
    return !Drive().empty() && DriveKind() == Kind::Other
        && OnDrive(Location(fromFolder, from)) != OnDrive(Location(toFolder, to));
}

// Appends "what PATH" for the file open at fd to the log, if one is asked for.
void Log(const char* what, int fd)
{
    const char* log = ::getenv("QUORLIN_TEST_DRIVE_LOG");
    if (!log || !*log)
        return;
    const int saved = errno;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[PATH_MAX];
    const ssize_t length = ::readlink(link, path, sizeof path - 1);
    const std::string named = length > 0 ? std::string(path, static_cast<size_t>(length)) : "?";
    const std::string line = std::string(what) + ' ' + named + '\n';
    const int out = RealOpenAt()(AT_FDCWD, log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (out >= 0) {
        // One write of the whole line: lines of threads and processes side
        // by side do not mix.
        if (::write(out, line.data(), line.size()) < 0) {
        }
        static const auto realClose = Real<int (*)(int)>("close");
        realClose(out);
    }
    errno = saved;
}

// Another program takes the name first, once: a file of its own appears.
void TakeMeanwhile(int folder, const char* path)
{
    const char* take = ::getenv("QUORLIN_TEST_DRIVE_TAKE");
    if (!take || !*take)
        return;
    const std::string target = Absolute(folder, path);
    if (target.empty() || target != Drive() + '/' + take)
        return;
    const int saved = errno;
    const int fd = RealOpenAt()(AT_FDCWD, target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
        static const char kText[] = "taken meanwhile\n";
        if (::write(fd, kText, sizeof kText - 1) < 0) {
        }
        static const auto realClose = Real<int (*)(int)>("close");
        realClose(fd);
    }
    errno = saved;
}

// The descriptors of files opened for writing on the drive.
constexpr int kMaxTracked = 1 << 16;
std::atomic<bool> g_written[kMaxTracked];

// The Nth of some calls, named by settings: the count restarts whenever
// they are seen changed.
class CCountedCalls
{
public:
    CCountedCalls(const char* count, const char* other = nullptr) : m_count(count), m_other(other) {}

    void See()
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        SeeLocked();
    }
    // Whether this call is the Nth; with no N set, every call is.
    bool ThisOne(bool everyWithoutCount)
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        SeeLocked();
        const char* count = ::getenv(m_count);
        if (!count || !*count)
            return everyWithoutCount;
        return ++m_calls == std::atol(count);
    }

private:
    static std::string Setting(const char* name)
    {
        const char* value = name ? ::getenv(name) : nullptr;
        return value ? value : "";
    }
    void SeeLocked()
    {
        const std::string setting = Setting(m_count) + '\n' + Setting(m_other);
        if (m_setting != setting) {
            m_setting = setting;
            m_calls = 0;
        }
    }

    const char* m_count;
    const char* m_other;
    std::mutex m_lock;
    std::string m_setting;
    long m_calls = 0;
};

// The closes of written files to fail.
CCountedCalls g_failingCloses("QUORLIN_TEST_DRIVE_FAIL_CLOSE");
// The renames whose file the drive loses.
CCountedCalls g_losingRenames("QUORLIN_TEST_DRIVE_LOSE_NTH", "QUORLIN_TEST_DRIVE_LOSE");

void Track(int fd, bool written)
{
    if (fd >= 0 && fd < kMaxTracked)
        g_written[fd].store(written);
}

bool NeedsMode(int flags)
{
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

int OpenOnDrive(int folder, const char* path, int flags, mode_t mode)
{
    g_failingCloses.See();
    const bool onDrive = OnDrive(folder, path);
    if (onDrive && (flags & O_TMPFILE) == O_TMPFILE && DriveKind() != Kind::Native && DriveKind() != Kind::Other) {
        errno = EOPNOTSUPP;
        return -1;
    }
    if (onDrive && (flags & O_CREAT))
        TakeMeanwhile(folder, path);
    const int fd = RealOpenAt()(folder, path, flags, mode);
    Track(fd, onDrive && (flags & O_ACCMODE) != O_RDONLY);
    return fd;
}

bool RefuseLink(int fromFolder, const char* from, int toFolder, const char* to)
{
    if (AcrossDrives(fromFolder, from, toFolder, to)) {
        errno = EXDEV;
        return true;
    }
    const bool onDrive = OnDrive(fromFolder, from) || OnDrive(toFolder, to);
    if (onDrive)
        TakeMeanwhile(toFolder, to);
    if (onDrive && DriveKind() != Kind::Native && DriveKind() != Kind::Other) {
        errno = EPERM;
        return true;
    }
    return false;
}

// A drive that keeps no file modes refuses a change of one: the kernel's
// FAT drivers with EPERM, FUSE's FAT driver, which has no such call, with
// ENOSYS.
bool RefuseMode(int folder, const char* path)
{
    if (!OnDrive(folder, path))
        return false;
    switch (DriveKind()) {
    case Kind::Fat:
        errno = EPERM;
        return true;
    case Kind::FuseFat:
        errno = ENOSYS;
        return true;
    default:
        return false;
    }
}

// FUSE's FAT driver writes only from within a file or at its end.
bool RefuseWritePastEnd(int fd, off_t offset)
{
    if (DriveKind() != Kind::FuseFat || fd < 0 || fd >= kMaxTracked || !g_written[fd].load())
        return false;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || offset <= st.st_size)
        return false;
    errno = EPERM;
    return true;
}

// FUSE's FAT driver refuses a write it has no room for with EPERM.
void SayNoRoomAsFuseFat(int fd)
{
    if (errno == ENOSPC && DriveKind() == Kind::FuseFat && fd >= 0 && fd < kMaxTracked && g_written[fd].load())
        errno = EPERM;
}

// After a rename that succeeded: whether the drive loses the file renamed
// to path (it is removed from there, the rename still said to succeed).
void LoseIfAsked(int folder, const char* path)
{
    const char* pattern = ::getenv("QUORLIN_TEST_DRIVE_LOSE");
    if (!pattern || !*pattern)
        return;
    const std::string target = Absolute(folder, path);
    const std::string drive = Drive();
    if (!OnDrive(target) || target.size() <= drive.size()
        || ::fnmatch(pattern, target.c_str() + drive.size() + 1, 0) != 0 || !g_losingRenames.ThisOne(true))
        return;
    const int saved = errno;
    ::unlink(target.c_str());
    errno = saved;
}

} // namespace

// A mode follows the flags only where a file may be made.
#define TAKE_MODE(flags, mode)                                                                                         \
    if (NeedsMode(flags)) {                                                                                            \
        va_list args;                                                                                                  \
        va_start(args, flags);                                                                                         \
        mode = va_arg(args, mode_t);                                                                                   \
        va_end(args);                                                                                                  \
    }

extern "C" {

int open(const char* path, int flags, ...)
{
    mode_t mode = 0;
    TAKE_MODE(flags, mode);
    return OpenOnDrive(AT_FDCWD, path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...)
{
    mode_t mode = 0;
    TAKE_MODE(flags, mode);
    return OpenOnDrive(folder, path, flags, mode);
}

// Offsets are 64-bit here: the large-file names are the same calls.
int open64(const char* path, int flags, ...) __attribute__((alias("open")));
int openat64(int folder, const char* path, int flags, ...) __attribute__((alias("openat")));

// The checked forms a fortified build calls where no mode is given.
int __open_2(const char* path, int flags)
{
    return OpenOnDrive(AT_FDCWD, path, flags, 0);
}

int __openat_2(int folder, const char* path, int flags)
{
    return OpenOnDrive(folder, path, flags, 0);
}

int __open64_2(const char* path, int flags) __attribute__((alias("__open_2")));
int __openat64_2(int folder, const char* path, int flags) __attribute__((alias("__openat_2")));

int link(const char* from, const char* to)
{
    if (RefuseLink(AT_FDCWD, from, AT_FDCWD, to))
        return -1;
    static const auto real = Real<int (*)(const char*, const char*)>("link");
    return real(from, to);
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags)
{
    if (RefuseLink(fromFolder, from, toFolder, to))
        return -1;
    static const auto real = Real<LinkAtFunction>("linkat");
    return real(fromFolder, from, toFolder, to, flags);
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags)
{
    if (AcrossDrives(fromFolder, from, toFolder, to)) {
        errno = EXDEV;
        return -1;
    }
    const bool onDrive = OnDrive(fromFolder, from) || OnDrive(toFolder, to);
    if (onDrive && flags != 0 && (DriveKind() == Kind::Fuse || DriveKind() == Kind::FuseFat)) {
        errno = EINVAL;
        return -1;
    }
    if (onDrive)
        TakeMeanwhile(toFolder, to);
    static const auto real = Real<RenameAt2Function>("renameat2");
    const int result = real(fromFolder, from, toFolder, to, flags);
    if (result == 0)
        LoseIfAsked(toFolder, to);
    return result;
}

int rename(const char* from, const char* to)
{
    if (AcrossDrives(AT_FDCWD, from, AT_FDCWD, to)) {
        errno = EXDEV;
        return -1;
    }
    if (OnDrive(AT_FDCWD, to))
        TakeMeanwhile(AT_FDCWD, to);
    static const auto real = Real<int (*)(const char*, const char*)>("rename");
    const int result = real(from, to);
    if (result == 0)
        LoseIfAsked(AT_FDCWD, to);
    return result;
}

int close(int fd)
{
    static const auto real = Real<int (*)(int)>("close");
    const bool written = fd >= 0 && fd < kMaxTracked && g_written[fd].exchange(false);
    const int result = real(fd);
    if (!written)
        g_failingCloses.See();
    else if (result == 0 && g_failingCloses.ThisOne(false)) {
        errno = EIO;
        return -1;
    }
    return result;
}

int chmod(const char* path, mode_t mode)
{
    if (RefuseMode(AT_FDCWD, path))
        return -1;
    static const auto real = Real<int (*)(const char*, mode_t)>("chmod");
    return real(path, mode);
}

int fchmodat(int folder, const char* path, mode_t mode, int flags)
{
    if (RefuseMode(folder, path))
        return -1;
    static const auto real = Real<int (*)(int, const char*, mode_t, int)>("fchmodat");
    return real(folder, path, mode, flags);
}

int fchmod(int fd, mode_t mode)
{
    if (RefuseMode(fd, ""))
        return -1;
    static const auto real = Real<int (*)(int, mode_t)>("fchmod");
    return real(fd, mode);
}

ssize_t pwrite(int fd, const void* bytes, size_t count, off_t offset)
{
    if (RefuseWritePastEnd(fd, offset))
        return -1;
    static const auto real = Real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    const ssize_t written = real(fd, bytes, count, offset);
    if (written < 0)
        SayNoRoomAsFuseFat(fd);
    return written;
}

ssize_t pwrite64(int fd, const void* bytes, size_t count, off_t offset) __attribute__((alias("pwrite")));

ssize_t write(int fd, const void* bytes, size_t count)
{
    static const auto real = Real<ssize_t (*)(int, const void*, size_t)>("write");
    const ssize_t written = real(fd, bytes, count);
    if (written < 0)
        SayNoRoomAsFuseFat(fd);
    return written;
}

int statx(int folder, const char* path, int flags, unsigned int mask, struct statx* buffer)
{
    static const auto real = Real<int (*)(int, const char*, int, unsigned int, struct statx*)>("statx");
    const int result = real(folder, path, flags, mask, buffer);
    if (result == 0 && !Drive().empty() && DriveKind() == Kind::Other && OnDrive(Location(folder, path))) {
        // Another mount than any real one beside it, the same for every
        // path on the drive.
        constexpr uint64_t kOtherMount = uint64_t{1} << 40;
        buffer->stx_mnt_id ^= kOtherMount;
        buffer->stx_dev_minor ^= 0x40000;
    }
    return result;
}

int sync_file_range(int fd, off64_t offset, off64_t length, unsigned int flags)
{
    Log("writeback", fd);
    static const auto real = Real<int (*)(int, off64_t, off64_t, unsigned int)>("sync_file_range");
    return real(fd, offset, length, flags);
}

int syncfs(int fd)
{
    Log("syncfs", fd);
    static const auto real = Real<int (*)(int)>("syncfs");
    return real(fd);
}

// Found by a test that runs in a process of its own with the library
// preloaded.
const char* QuorlinDriveShim()
{
    return "loaded";
}

} // extern "C"

// Memory that runs out in work done beside a process's first thread (the
// window's, whose long work goes to a thread of its own), needing no drive:
//   QUORLIN_TEST_DRIVE_FAIL_ALLOC  N: every allocation through operator new
//                                  of N bytes or more made on any thread
//                                  but the process's first fails with
//                                  std::bad_alloc
namespace {

bool FailAllocation(std::size_t size)
{
    static thread_local const bool first = ::gettid() == ::getpid();
    if (first)
        return false;
    const char* setting = ::getenv("QUORLIN_TEST_DRIVE_FAIL_ALLOC");
    const unsigned long long least = setting ? std::strtoull(setting, nullptr, 10) : 0;
    return least > 0 && size >= least;
}

} // namespace

void* operator new(std::size_t size)
{
    if (FailAllocation(size))
        throw std::bad_alloc();
    static const auto real = Real<void* (*)(std::size_t)>("_Znwm");
    return real(size);
}
