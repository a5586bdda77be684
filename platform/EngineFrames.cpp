/*
 * Builds and parses the length-prefixed records of the engine link. MakeEngineFrame writes the
 * kind, then the payload size, then the payload. CEngineFrameReader buffers incoming bytes, and
 * each Next call cuts at most one complete frame off the front, so after an Append a caller loops
 * on Next until NeedMore.
 */
#include "platform/EngineFrames.h"

#include "platform/LittleEndian.h"

namespace {

void AppendLE32(QByteArray& out, uint32_t value)
{
    // Lowest byte first: 0x12345678 is appended as 78 56 34 12.
    for (int shift = 0; shift < 32; shift += 8)
        out.append(static_cast<char>((value >> shift) & 0xFF));
}

} // namespace

QByteArray MakeEngineFrame(uint32_t kind, const QByteArray& payload)
{
    if (static_cast<uint64_t>(payload.size()) > kMaxEngineFrameSize)
        return {};
    QByteArray frame;
    frame.reserve(kEngineFrameHeaderSize + payload.size());
    AppendLE32(frame, kind);
    AppendLE32(frame, static_cast<uint32_t>(payload.size()));
    frame.append(payload);
    return frame;
}

CEngineFrameReader::Result CEngineFrameReader::Next(CEngineFrame& frame)
{
    if (m_bBroken)
        return Result::Broken;
    if (m_buffer.size() < static_cast<qsizetype>(kEngineFrameHeaderSize))
        return Result::NeedMore;
    const auto* bytes = reinterpret_cast<const uint8_t*>(m_buffer.constData());
    const uint32_t kind = ReadLE32(bytes);
    const uint32_t size = ReadLE32(bytes + 4);
    // An oversized size marks the reader broken and drops the buffered bytes; Next then returns
    // Broken until Clear.
    if (size > kMaxEngineFrameSize) {
        m_bBroken = true;
        m_buffer.clear();
        return Result::Broken;
    }
    // Compared in 64 bits so header plus size cannot wrap; a 100-byte payload needs 108 buffered
    // bytes.
    if (static_cast<uint64_t>(m_buffer.size()) < kEngineFrameHeaderSize + uint64_t(size))
        return Result::NeedMore;
    frame.kind = kind;
    frame.payload = m_buffer.mid(kEngineFrameHeaderSize, size);
    m_buffer.remove(0, kEngineFrameHeaderSize + size);
    return Result::Frame;
}

void CEngineFrameReader::Clear()
{
    m_buffer.clear();
    m_bBroken = false;
}
