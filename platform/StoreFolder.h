#pragma once
// One folder of our local mail store (a Maildir): a new message is written
// to tmp/ under a unique name, synced, and only then moved into new/, so a
// mail program never sees part of a message. A message in new/ with no
// flags is unread.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>

class CStoreMessageStream
{
public:
    ~CStoreMessageStream();
    CStoreMessageStream(const CStoreMessageStream&) = delete;
    CStoreMessageStream& operator=(const CStoreMessageStream&) = delete;

    // False once any write failed; the stream can then no longer be committed.
    bool Write(const void* bytes, size_t count);
    // Drops the message: its tmp file goes.
    void Abandon();
    // The system's error (an errno value) of the write, sync or close that
    // failed, so that a full disk can be said as such; 0 when none was given.
    int Error() const { return m_nError; }
    // Whether the drive lost the message as it was moved into new/
    // (kFileLostText).
    bool Lost() const { return m_bLost; }

private:
    friend class CStoreFolder;
    CStoreMessageStream(int fd, QString tmpPath, QString uniqueName);

    int m_fd = -1;
    bool m_bFailed = false;
    int m_nError = 0;
    bool m_bLost = false;
    int64_t m_nWritten = 0;
    QString m_strTmpPath;
    QString m_strUniqueName;
};

class CStoreFolder
{
public:
    // folder: the Maildir's own directory, holding cur/, new/ and tmp/.
    explicit CStoreFolder(const QString& folder);

    // A writable stream for a new message; null when tmp/ cannot take one,
    // with error (when given) set to the system's error.
    std::unique_ptr<CStoreMessageStream> CreateStream(int* error = nullptr);
    // Makes the message part of the folder, unread. False (nothing committed,
    // the tmp file removed) when any write failed or the file could not be
    // synced and moved. committedPath, when given, gets the file in new/.
    bool CommitStream(CStoreMessageStream& stream, QString* committedPath = nullptr);

    QString Path() const { return m_strFolder; }

    // What the store lacked of its own files when this folder was opened
    // (CStoreNamespace::OwnFilesErrorText); the run that writes here says it.
    QString m_strStoreWarning;

private:
    QString m_strFolder;
};

// A name no other message of any process or host gets: time, process id, a
// counter of this process and the host name, never anything from the item.
QString MakeMaildirUniqueName();
