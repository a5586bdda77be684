#include "store/MboxFile.h"

#include "platform/BinaryFile.h"
#include "platform/FullDisk.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr size_t kPiece = 65536;
constexpr int64_t kWritebackBytes = 8 * 1024 * 1024;
const char kFrom[] = "From ";
constexpr int kFromLength = 5;
const QString kNotWrittenText = QStringLiteral("Unable to write the MBOX file");

} // namespace

CMboxFile::~CMboxFile()
{
    Close();
}

bool CMboxFile::Create(const QString& path)
{
    Close();
    const QByteArray name = QFile::encodeName(path);
    m_fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_fd < 0)
        return false;
    m_strPath = path;
    m_nGoodSize = 0;
    m_nWritten = 0;
    m_nWritebackStarted = 0;
    m_bFailed = false;
    m_nError = 0;
    m_out.clear();
    m_out.reserve(kPiece * 2);
    return true;
}

bool CMboxFile::Put(const char* bytes, size_t length)
{
    m_out.insert(m_out.end(), bytes, bytes + length);
    if (m_out.size() >= kPiece)
        return Flush();
    return !m_bFailed;
}

bool CMboxFile::Flush()
{
    if (m_bFailed)
        return false;
    size_t done = 0;
    while (done < m_out.size()) {
        const ssize_t n = ::write(m_fd, m_out.data() + done, m_out.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_bFailed = true;
            // A drive's driver may refuse a write it has no room for with an
            // error of its own; the file is then said to be full all the same.
            m_nError = n < 0 ? WriteErrorOf(m_fd, errno) : 0;
            return false;
        }
        done += static_cast<size_t>(n);
        m_nWritten += n;
    }
    m_out.clear();
    return true;
}

void CMboxFile::EndPendingPrefix(bool matched)
{
    if (matched)
        m_out.push_back('>');
    m_out.insert(m_out.end(), static_cast<size_t>(m_nQuotes), '>');
    m_out.insert(m_out.end(), kFrom, kFrom + m_nFromMatched);
    m_nQuotes = 0;
    m_nFromMatched = 0;
    m_bLineStart = false;
}

// Copies bytes, adding one ">" before each line that matches ^>*From .
// Lines that cannot match (most: they start with neither ">" nor "F") are
// copied together, a run of them at a time.
void CMboxFile::PutEscaped(const char* bytes, size_t length)
{
    size_t start = 0;  // first byte not yet copied
    size_t i = 0;
    while (i < length) {
        if (m_bLineStart) {
            const char c = bytes[i];
            const bool pending = m_nQuotes != 0 || m_nFromMatched != 0;
            if (!pending && c != '>' && c != kFrom[0]) {
                m_bLineStart = false;
            } else {
                if (!pending) {
                    m_out.insert(m_out.end(), bytes + start, bytes + i);
                    start = i;
                }
                if (m_nFromMatched == 0 && c == '>') {
                    ++m_nQuotes;
                    start = ++i;
                    continue;
                }
                if (c == kFrom[m_nFromMatched]) {
                    start = ++i;
                    if (++m_nFromMatched == kFromLength)
                        EndPendingPrefix(true);
                    continue;
                }
                EndPendingPrefix(false);
                start = i;
            }
        }
        // Inside a line only its end matters.
        const void* lineEnd = std::memchr(bytes + i, '\n', length - i);
        if (!lineEnd)
            break;
        i = static_cast<size_t>(static_cast<const char*>(lineEnd) - bytes) + 1;
        m_bLineStart = true;
    }
    m_out.insert(m_out.end(), bytes + start, bytes + length);
}

bool CMboxFile::Append(const QString& emlPath, QString* reason)
{
    if (!CanAppend(reason))
        return false;
    CBinaryFile eml;
    if (!eml.OpenRead(emlPath)) {
        if (reason)
            *reason = QStringLiteral("Unable to read the composed file");
        return false;
    }
    m_piece.resize(kPiece);
    return AppendMessage(eml.GetLength(), [&](const char*& piece) {
        piece = m_piece.data();
        return eml.Read(m_piece.data(), m_piece.size());
    }, reason);
}

bool CMboxFile::Append(const QByteArray& eml, QString* reason)
{
    if (!CanAppend(reason))
        return false;
    bool given = false;
    return AppendMessage(static_cast<uint64_t>(eml.size()), [&](const char*& piece) -> uint64_t {
        piece = eml.constData();
        return std::exchange(given, true) ? 0 : static_cast<uint64_t>(eml.size());
    }, reason);
}

QString CMboxFile::FailureText() const
{
    const QString cause = FailureCause();
    return IsDiskFullText(cause) || IsFileTooLargeText(cause) ? cause
         : cause.isEmpty()                                    ? kNotWrittenText
                                                              : kNotWrittenText + QStringLiteral(": ") + cause;
}

QString CMboxFile::FailureCause() const
{
    if (m_nError == 0)
        return {};
    return WriteFailureText(m_nError, CWritePlace::Destination, QString::fromLocal8Bit(std::strerror(m_nError)));
}

bool CMboxFile::CanAppend(QString* reason) const
{
    if (m_fd >= 0 && !m_bFailed)
        return true;
    if (reason)
        *reason = m_fd < 0 ? QStringLiteral("The MBOX file is not open") : FailureText();
    return false;
}

bool CMboxFile::AppendMessage(uint64_t length, const std::function<uint64_t(const char*&)>& next, QString* reason)
{
    auto fail = [&](const QString& text) {
        if (reason)
            *reason = text;
        return false;
    };
    bool ok = Put(kMboxSeparator.constData(), static_cast<size_t>(kMboxSeparator.size()));
    m_bLineStart = true;
    m_nQuotes = 0;
    m_nFromMatched = 0;
    uint64_t copied = 0;
    while (ok && copied < length) {
        const char* piece = nullptr;
        const uint64_t got = next(piece);
        if (got == 0)
            break;
        PutEscaped(piece, static_cast<size_t>(got));
        copied += got;
        ok = m_out.size() < kPiece || Flush();
    }
    if (ok && copied != length) {
        // The composed file shrank or could not be read to its end; what
        // came of it stays out of the MBOX.
        m_out.clear();
        m_bLineStart = true;
        if (::ftruncate(m_fd, m_nGoodSize) == 0 && ::lseek(m_fd, m_nGoodSize, SEEK_SET) == m_nGoodSize) {
            m_nWritten = m_nGoodSize;
            return fail(QStringLiteral("Unable to read the composed file"));
        }
        m_bFailed = true;
        m_nError = errno;
        return fail(FailureText());
    }
    // A last line without its line end may still be held back as a prefix.
    if (ok && (m_nQuotes != 0 || m_nFromMatched != 0))
        EndPendingPrefix(false);
    ok = ok && Put("\r\n", 2) && Flush();
    if (ok) {
        m_nGoodSize = m_nWritten;
        // Writeback of what is written starts every few megabytes, without
        // waiting for it, so the sync at the close finds little left.
        if (m_nGoodSize - m_nWritebackStarted >= kWritebackBytes) {
            ::sync_file_range(m_fd, m_nWritebackStarted, m_nGoodSize - m_nWritebackStarted, SYNC_FILE_RANGE_WRITE);
            m_nWritebackStarted = m_nGoodSize;
        }
        return true;
    }
    // Back to the last whole message, so the file stays readable; later
    // messages are not tried once a write has failed.
    m_out.clear();
    m_bFailed = true;
    if (::ftruncate(m_fd, m_nGoodSize) == 0)
        m_nWritten = m_nGoodSize;
    return fail(FailureText());
}

bool CMboxFile::Close()
{
    if (m_fd < 0)
        return true;
    // After a failed write the file is good only when it was cut back to
    // its last whole message; the messages before are made durable all the
    // same, since the run counts them saved.
    bool ok = m_bFailed ? m_nWritten == m_nGoodSize : Flush();
    if (ok && ::fsync(m_fd) != 0 && errno != EINVAL) {
        ok = false;
        m_nError = WriteErrorOf(m_fd, errno);
    }
    if (::close(m_fd) != 0 && ok) {
        ok = false;
        m_nError = errno;
    }
    m_fd = -1;
    return ok;
}
