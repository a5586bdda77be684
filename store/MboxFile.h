#pragma once
// The one MBOX file of a save run. Messages are stored the mboxrd way: a line
// of a message that reads "From " after any number of ">" gets one more ">",
// so that a reader can tell every message's own lines from the separators
// and give them back exactly. A message is either written whole or not at
// all: a failed write cuts the file back to the end of the last whole one.
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

inline const QByteArray kMboxSeparator = QByteArrayLiteral("From MAILER-DAEMON Fri Jul  8 12:08:34 2011\n");

class CMboxFile
{
public:
    CMboxFile() = default;
    ~CMboxFile();
    CMboxFile(const CMboxFile&) = delete;
    CMboxFile& operator=(const CMboxFile&) = delete;

    // Creates the file; fails when anything exists at path (a link included).
    bool Create(const QString& path);
    bool IsOpen() const { return m_fd >= 0; }
    // False once a write has failed: later messages are refused.
    bool IsWritable() const { return m_fd >= 0 && !m_bFailed; }
    // Why the file could not be written: a full disk or a file too large
    // said as such, of the destination folder, as for any other output,
    // any other failure with the system's own words.
    QString FailureText() const;
    // The system's cause alone (a full disk or a file too large said as
    // above); empty when none was given.
    QString FailureCause() const;
    const QString& Path() const { return m_strPath; }
    // False, with reason set, when the EML cannot be read or the file cannot
    // be written; the file then ends with the last whole message again.
    bool Append(const QString& emlPath, QString* reason);
    // The same for a composed message held in memory.
    bool Append(const QByteArray& eml, QString* reason);
    // Flushes, syncs and closes; false when the file may not hold what was
    // appended to it (a write or the sync failed, or the system reported a
    // failed write only at the close).
    bool Close();
    // The size up to the end of the last whole message.
    int64_t GoodSize() const { return m_nGoodSize; }

private:
    bool CanAppend(QString* reason) const;
    // One message of length bytes, taken piece by piece from next (which
    // points its argument at the piece and gives its size, 0 at the end).
    bool AppendMessage(uint64_t length, const std::function<uint64_t(const char*&)>& next, QString* reason);
    bool Put(const char* bytes, size_t length);
    bool Flush();
    void PutEscaped(const char* bytes, size_t length);
    void EndPendingPrefix(bool matched);

    int m_fd = -1;
    QString m_strPath;
    int64_t m_nGoodSize = 0;
    int64_t m_nWritten = 0;
    int64_t m_nWritebackStarted = 0;
    std::vector<char> m_out;
    // What each composed file is read through; made once, not per message.
    std::vector<char> m_piece;
    bool m_bFailed = false;
    // The system's error of the write that failed (0 when none said why).
    int m_nError = 0;
    // Line-start state of the escaping, kept across read pieces: how many ">"
    // and how much of "From " the current line has shown so far.
    bool m_bLineStart = true;
    int64_t m_nQuotes = 0;
    int m_nFromMatched = 0;
};
