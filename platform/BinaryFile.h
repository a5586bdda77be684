#pragma once
// A file the program writes for itself (temp files, disk lists, snapshots).
// New files are created exclusively with mode 0600, so an existing file or a
// planted link is never written through. Reads and writes say how much they
// moved; a short transfer is reported, never hidden.
#include <QByteArray>
#include <QString>
#include <cstdint>

// Writes all of data to fd from its position, again after an interruption;
// false when a write failed (errno set) or wrote nothing (errno untouched).
bool WriteAllTo(int fd, const void* data, uint64_t length);

class CBinaryFile
{
public:
    CBinaryFile() = default;
    ~CBinaryFile();
    CBinaryFile(const CBinaryFile&) = delete;
    CBinaryFile& operator=(const CBinaryFile&) = delete;

    // Creates a new file for reading and writing; fails when anything exists at path.
    bool CreateExclusive(const QString& path);
    // The same at name within the folder open as folder (AT_FDCWD: name is
    // a path); errno tells why it failed (EEXIST for a name taken).
    bool CreateExclusiveAt(int folder, const QByteArray& name);
    // The same, or opens the regular file already there (never through a
    // link) to write it anew from its start; Close cuts off whatever the old
    // contents held beyond the position the file is left at. A work file
    // written again and again keeps its inode and its blocks: emptying it
    // would free them, and on a file system without a journal or with
    // discards done at once every freed block or new inode costs dearly.
    bool CreateOrWriteOver(const QString& path);
    // Creates a file without a name in folder, for reading and writing,
    // mode 0600; false where the file system cannot (then nothing is made).
    bool CreateUnnamedIn(const QString& folder);
    // Gives the open unnamed file its name; false, with errno as link() left
    // it (EEXIST for a name already there, never replaced), when it cannot.
    bool LinkAs(const QString& path);
    // Opens an existing regular file read-only (a FIFO, device or folder is refused at once).
    bool OpenRead(const QString& path);
    // The same, giving the file's size as it was opened. For work files read
    // whole at once: the descriptor stays non-blocking, which reads of a
    // regular file do not heed, and the size is not asked again.
    bool OpenReadWithLength(const QString& path, uint64_t& length);
    // Opens an existing regular file for reading and writing, never through a link.
    bool OpenReadWrite(const QString& path);
    // False when a file written over could not be cut (its old tail may
    // still be there) or the system reports an error at the close.
    bool Close();
    // Closes a file that something else wrote through its descriptor (a
    // stream of its own) up to end, where it left the position: a file
    // written over is cut there, and only when its old contents went further.
    // False as for Close.
    bool CloseAt(uint64_t end);
    bool IsOpen() const { return m_fd >= 0; }

    // True only when every byte was written.
    bool Write(const void* data, uint64_t length);
    // The count of bytes delivered (less than length at the end of the file or on error).
    uint64_t Read(void* buffer, uint64_t length);
    bool ReadExact(void* buffer, uint64_t length) { return Read(buffer, length) == length; }

    bool Seek(uint64_t offset);
    bool SeekToEnd();
    uint64_t GetPosition() const;
    // The current size; 0 when closed.
    uint64_t GetLength() const;
    // The open descriptor, for mapping the file into memory; -1 when closed.
    int GetDescriptor() const { return m_fd; }

private:
    bool OpenWithFlags(const QString& path, int flags, uint64_t* length = nullptr);

    int m_fd = -1;
    bool m_bCutAtClose = false;
    // A file written over: its length when opened.
    uint64_t m_nOldLength = 0;
};
