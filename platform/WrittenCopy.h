#pragma once
// A copy, in memory, of a file as it is written, for a caller that would
// otherwise read the file back at once: a save run's worker hands a composed
// message to the run's thread as bytes. The request holds on its own thread
// while it lives, for the one path it names; a writer that supports it (the
// MIME writer) fills it with every byte it writes there, and the last
// writing counts. It stays null when the file is written some other way, is
// longer than the limit, or could not be written whole: the caller then
// reads the file.
//
// A request instead of the file (insteadOfFile) asks the writer to keep the
// bytes in memory and make no file at all while they stay within the
// limit: an item composed only to be written out again elsewhere (an EML
// file under its final name, an MBOX message) costs no work file. Past the
// limit the file is written as ever and the bytes are null.
#include <QByteArray>
#include <QString>

#include <optional>

class CWrittenCopy
{
public:
    CWrittenCopy(const QString& path, qsizetype limit, bool insteadOfFile = false);
    ~CWrittenCopy();
    CWrittenCopy(const CWrittenCopy&) = delete;
    CWrittenCopy& operator=(const CWrittenCopy&) = delete;

    // The request this thread has for path, or null.
    static CWrittenCopy* For(const QString& path);

    const QString m_strPath;
    const qsizetype m_nLimit;
    const bool m_bInsteadOfFile;
    std::optional<QByteArray> m_bytes;

private:
    CWrittenCopy* m_pOuter;
};
