#pragma once
// The bytes of one big attachment (or attached message) while the engine
// converts its item: an unnamed private file (mode 0600) in a work folder
// on disk, gone with its descriptor, so an attachment of a gigabyte never
// has to be held in memory, and nothing is left behind when the engine ends.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

class CAttachmentFile
{
public:
    CAttachmentFile() = default;
    ~CAttachmentFile();
    CAttachmentFile(const CAttachmentFile&) = delete;
    CAttachmentFile& operator=(const CAttachmentFile&) = delete;

    // False, with reason, when folder cannot hold such a file.
    bool Create(const QString& folder, QString& reason);
    // Adds bytes at the end; false, with reason, when the disk refuses them
    // (full, failing): the bytes are then not whole and must not be used.
    bool Append(const char* bytes, size_t size, QString& reason);
    // Takes what a writer put at the end of the file through Descriptor().
    bool AdoptWrittenSize(QString& reason);
    uint64_t Size() const { return m_size; }
    // Exactly size bytes from offset on; false when they cannot be read.
    bool ReadAt(uint64_t offset, void* bytes, size_t size) const;
    // All of it in memory; false when it cannot be read.
    bool ReadAll(QByteArray& bytes) const;
    // For readers and writers that take a descriptor of their own (dup it).
    int Descriptor() const { return m_fd; }

private:
    int m_fd = -1;
    uint64_t m_size = 0;
};
