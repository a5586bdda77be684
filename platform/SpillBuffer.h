#pragma once
// Bytes gathered in memory while they stay small; once they pass the limit
// they move into a new file (created exclusively, only then) and go on there.
// A value read for one reader alone: a big one never lies whole in memory, a
// small one costs no file.
#include "platform/BinaryFile.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>

// Values up to this size stay in memory where only the composer reads them.
constexpr uint64_t kHeldValueLimit = 8ull << 20;
// An item's attachments together: above this they go through work files, where
// a file costs little beside the bytes it carries, and several workers'
// items in memory at once stay small.
constexpr uint64_t kHeldAttachmentLimit = 1ull << 20;

class CSpillBuffer
{
public:
    // newPath names the file when the bytes first pass limit.
    CSpillBuffer(uint64_t limit, std::function<QString()> newPath)
        : m_nLimit(limit), m_newPath(std::move(newPath))
    {
    }
    CSpillBuffer(const CSpillBuffer&) = delete;
    CSpillBuffer& operator=(const CSpillBuffer&) = delete;

    // False once the file could not be made or could not take every byte;
    // nothing more is taken then.
    bool Append(const void* bytes, uint64_t length);
    // What the bytes to come are said to total, before the first: held, they
    // get their room at once instead of growing into it; past the limit
    // they go straight to the file. Only a hint: a wrong one costs no bytes.
    void Expect(uint64_t total);
    bool Failed() const { return m_bFailed; }
    // The system's error of the failed create or write (an errno value), so
    // that a full disk is said as such; 0 when none was given.
    int Error() const { return m_nError; }
    // The file the bytes went to; empty while they are held.
    const QString& Path() const { return m_strPath; }
    // The spilled file, open for reading and writing until closed.
    CBinaryFile& File() { return m_file; }
    // The held bytes (none once spilled).
    const QByteArray& Bytes() const { return m_bytes; }
    uint64_t Size() const { return m_nSize; }

private:
    bool Spill();
    void Fail(int error);

    uint64_t m_nLimit;
    std::function<QString()> m_newPath;
    QByteArray m_bytes;
    QString m_strPath;
    CBinaryFile m_file;
    uint64_t m_nSize = 0;
    bool m_bFailed = false;
    int m_nError = 0;
};
