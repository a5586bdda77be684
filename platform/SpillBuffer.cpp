/*
 * Holds appended bytes in memory until they would pass the limit. Spill then writes them to a file
 * named by newPath, and later appends go there. A failure is sticky, and it keeps the errno value.
 */
#include "platform/SpillBuffer.h"

#include <cerrno>

bool CSpillBuffer::Append(const void* bytes, uint64_t length)
{
    if (m_bFailed)
        return false;
    if (length == 0)
        return true;
    // With a limit of 8 MiB, 7 MiB held and a 2 MiB append, the bytes spill. A total exactly at
    // the limit stays in memory.
    if (m_strPath.isEmpty() && m_nSize + length > m_nLimit && !Spill())
        return false;
    if (m_strPath.isEmpty()) {
        m_bytes.append(static_cast<const char*>(bytes), static_cast<qsizetype>(length));
    } else if (!m_file.Write(bytes, length)) {
        Fail(errno);
        return false;
    }
    m_nSize += length;
    return true;
}

void CSpillBuffer::Expect(uint64_t total)
{
    // Only acts before the first byte, while nothing has spilled or failed.
    if (m_bFailed || !m_strPath.isEmpty() || m_nSize != 0 || total == 0)
        return;
    if (total > m_nLimit)
        Spill();
    else
        m_bytes.reserve(static_cast<qsizetype>(total));
}

bool CSpillBuffer::Spill()
{
    const QString path = m_newPath ? m_newPath() : QString();
    m_strPath = path;
    // The path is kept even when the file cannot be made: whoever named it
    // may still have to remove what is there.
    if (path.isEmpty() || !m_file.CreateExclusive(path) || !m_file.Write(m_bytes.constData(), m_nSize)) {
        // When newPath gives no name, the error is 0, not a stale errno.
        Fail(path.isEmpty() ? 0 : errno);
        return false;
    }
    // The held copy is freed once the file has every byte.
    m_bytes = QByteArray();
    return true;
}

void CSpillBuffer::Fail(int error)
{
    m_nError = error;
    m_bFailed = true;
}
