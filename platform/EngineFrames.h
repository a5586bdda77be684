#pragma once
// The framing of the records between the program and its conversion engine
// (the engine's stdin and stdout): u32 kind, u32 size, both little-endian,
// then size bytes. It stands in for the window messages the two exchanged.
#include <QByteArray>
#include <cstdint>

// Neither side sends a record this large; a bigger size means the stream is
// not a record stream (or is corrupt), and the link ends.
constexpr uint32_t kMaxEngineFrameSize = 64 * 1024;
constexpr uint32_t kEngineFrameHeaderSize = 8;

struct CEngineFrame
{
    uint32_t kind = 0;
    QByteArray payload;
};

// The bytes of one frame; payloads over the limit are refused (empty result).
QByteArray MakeEngineFrame(uint32_t kind, const QByteArray& payload = {});

// Collects bytes as they arrive and cuts them into frames.
class CEngineFrameReader
{
public:
    enum class Result { NeedMore, Frame, Broken };

    void Append(const char* data, qsizetype length) { m_buffer.append(data, length); }
    void Append(const QByteArray& bytes) { m_buffer.append(bytes); }
    // The next complete frame, if any. Broken (for good) when a header
    // announces more than the limit.
    Result Next(CEngineFrame& frame);
    void Clear();
    bool IsBroken() const { return m_bBroken; }

private:
    QByteArray m_buffer;
    bool m_bBroken = false;
};
