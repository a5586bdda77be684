#pragma once
// A compound file (the structured storage a message file is), version 3 with
// 512-byte sectors, written front to back: a big stream reaches the output as
// it is given, small ones wait in the mini stream, and the directory, each
// storage's children as a balanced red-black tree, comes at the end with the
// allocation tables. Every step costs in step with what it writes. A small
// file is made whole in memory and reaches its output in one write; one
// that outgrows kHeldBytes goes out in pieces of that size as it is made.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

class CCompoundFileWriter
{
public:
    static constexpr uint32_t kRoot = 0;
    // What the writer holds before it writes: a whole small file, else a piece.
    static constexpr qsizetype kHeldBytes = qsizetype(4) << 20;

    // fd: a new file open for writing, at its start; the writer writes at its
    // position (and over its first sector at the end) and leaves it open.
    explicit CCompoundFileWriter(int fd);
    CCompoundFileWriter(const CCompoundFileWriter&) = delete;
    CCompoundFileWriter& operator=(const CCompoundFileWriter&) = delete;

    // A storage below parent (kRoot or one AddStorage gave).
    uint32_t AddStorage(uint32_t parent, const QString& name);
    // A stream of exactly size bytes below parent, its bytes given by Write
    // until they are all there; false when the file cannot hold it.
    bool OpenStream(uint32_t parent, const QString& name, uint64_t size);
    bool Write(const char* bytes, size_t n);
    bool AddStream(uint32_t parent, const QString& name, const QByteArray& bytes);

    // The mini stream, the directory, the allocation tables and the header;
    // false when a write failed or a stream was left short, anywhere.
    bool Finish(const uint8_t rootClassId[16]);
    // A write to the output failed (errno told why when it did).
    bool WriteFailed() const { return m_writeFailed; }

private:
    struct Entry
    {
        QString name;
        uint8_t type = 0;
        uint32_t parent = 0;
        uint32_t start = 0;
        uint64_t size = 0;
        uint32_t left = 0;
        uint32_t right = 0;
        uint32_t child = 0;
        uint8_t colour = 0;
    };
    // Sectors [start, start + count) chained one after the other.
    struct Run
    {
        uint32_t start;
        uint32_t count;
    };

    uint32_t AddEntry(uint32_t parent, const QString& name, uint8_t type);
    bool WriteBytes(const void* bytes, size_t n);
    // Writes what is held at the file's position.
    bool FlushHeld();
    bool PadSector();
    bool EndStream();
    bool WriteMiniStream();
    bool WriteMiniFat();
    bool WriteDirectory();
    bool WriteFat(uint32_t fatSectors, uint32_t difatSectors);
    bool WriteHeader(uint32_t fatSectors, uint32_t difatSectors);
    void LinkChildren();
    uint32_t BuildTree(std::vector<uint32_t>& sorted, size_t lo, size_t hi, int depth, int redDepth);

    int m_fd;
    bool m_failed = false;
    bool m_writeFailed = false;
    // Bytes made but not written yet, and whether any went out before them.
    QByteArray m_held;
    bool m_spilled = false;
    // Bytes made so far, the header's placeholder included.
    uint64_t m_made = 0;
    std::vector<Entry> m_entries;
    std::vector<Run> m_runs;
    uint32_t m_nextSector = 0;
    // The stream being written: its entry and the bytes still to come.
    uint32_t m_open = 0;
    uint64_t m_left = 0;
    QByteArray m_mini;
    uint32_t m_miniFatStart = 0;
    uint32_t m_miniFatSectors = 0;
    uint32_t m_directoryStart = 0;
    uint8_t m_rootClassId[16] = {};
};
