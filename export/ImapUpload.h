#pragma once
// The IMAP branch of a save run: the account's connection (the settings
// page's test login and the run use the same routine) and the append of one
// composed item.
#include <QIODevice>
#include <QFile>
#include <QString>
#include <memory>

class CImapClient;
class COstStore;

// Every server has it, so a run needs no CREATE and no namespace.
inline const QString kRunImapMailbox = QStringLiteral("INBOX");

// Items in a row the server left without an answer in time before the run
// stops: a server that stopped answering would cost the reply limit for
// every item left.
constexpr int kMaxStalledImapItems = 3;

enum class ImapOpenResult { Ok, ConnectFailed, LoginFailed };

// Implicit TLS first on port 993; on any other port STARTTLS when the server
// greets in the clear at once, else implicit TLS; the other mode only when
// TLS could not start at all; then the login. reason gets why it failed.
ImapOpenResult OpenImapAccount(CImapClient& client, const QString& server, int port, const QString& login,
                               const QString& password, QString* reason = nullptr);

// Appends the item's EML to the run's mailbox: \Seen when the descriptor's
// message flags say read, its delivery time as the internal date, its
// subject when the EML's differs. A refused item is noted on the run's
// failure list; a connection the server dropped is reopened once and the
// item sent again, and when that fails too the run stops. An item without
// an answer in time is not sent again; the connection it leaves is given
// up and the next item gets a new one. The run stops when no new one can
// be made, or after kMaxStalledImapItems such items in a row.
bool UploadItemToImap(COstStore& store, const QString& emlPath);

// What goes to the server: the EML's bytes with only its Subject header
// replaced (RFC 2047, UTF-8) when it differs from subject, every line ended
// by CR LF. Read in pieces; the file is never held whole.
class CImapUploadMessage : public QIODevice
{
public:
    bool Open(const QString& emlPath, const QString& subject, QString& reason);
    // The number of bytes a full read gives.
    qint64 UploadSize() const { return m_nUploadSize; }
    bool Rewind();
    // A read since the last rewind failed (the file could not be read).
    bool ReadFailed() const { return m_bReadFailed; }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    bool FillBuffer();
    bool FindSubjectHeader(const QByteArray& head, qsizetype& start, qsizetype& end, QByteArray& value);

    QFile m_file;
    qint64 m_nFileSize = 0;
    // The file's bytes [0, m_nCutStart) then m_replacement then [m_nCutEnd, end).
    qint64 m_nCutStart = 0;
    qint64 m_nCutEnd = 0;
    QByteArray m_replacement;
    qint64 m_nUploadSize = 0;

    qint64 m_nFilePos = 0;
    bool m_bReplacementDone = false;
    bool m_bPendingCr = false;
    bool m_bFinished = false;
    bool m_bReadFailed = false;
    QByteArray m_out;
};
