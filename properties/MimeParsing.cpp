#include "properties/MimeParsing.h"

#include "platform/BinaryFile.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace {

GOwned<GMimeMessage> ParseStream(GMimeStream* stream, GMimeParserOptions* options)
{
    GOwned<GMimeParser> parser(g_mime_parser_new_with_stream(stream));
    return GOwned<GMimeMessage>(g_mime_parser_construct_message(parser.get(), options));
}

// Bytes whose encoded words would cost GMime's lenient reading more scanning
// than this, beyond so many times their own length, are read strictly.
constexpr uint64_t kTolerableScan = uint64_t(1) << 20;
constexpr uint64_t kScanPerByte = 4;
constexpr size_t kScanPiece = size_t(1) << 20;

bool IsEncodingLetter(char c)
{
    return c == 'B' || c == 'b' || c == 'Q' || c == 'q';
}

// Where the header value that holds from ends, if before to: at a line end
// that no blank follows (a blank would continue the value); else to.
size_t ValueEnd(const char* bytes, size_t size, size_t from, size_t to)
{
    while (from < to) {
        const auto* lineEnd = static_cast<const char*>(std::memchr(bytes + from, '\n', to - from));
        if (!lineEnd)
            break;
        const size_t at = static_cast<size_t>(lineEnd - bytes);
        if (at + 1 >= size || (bytes[at + 1] != ' ' && bytes[at + 1] != '\t'))
            return at;
        from = at + 1;
    }
    return to;
}

GMimeParserOptions* StrictOptions()
{
    static GMimeParserOptions* const options = [] {
        EnsureGMime();
        GMimeParserOptions* made = g_mime_parser_options_clone(g_mime_parser_options_get_default());
        g_mime_parser_options_set_rfc2047_compliance_mode(made, GMIME_RFC_COMPLIANCE_STRICT);
        return made;
    }();
    return options;
}

} // namespace

void EnsureGMime()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

// Only the '?' of the bytes are looked at one by one (most of a message has
// none); the line ends only between two of them while a word is open.
void CEncodedWordCost::Add(const char* bytes, size_t size)
{
    m_size += size;
    // The openings since the value's last "?=", and the sum of their offsets.
    uint64_t open = 0;
    uint64_t offsets = 0;
    const auto close = [&](size_t at) {
        const uint64_t cost = open * at - offsets;
        m_cost = cost > UINT64_MAX - m_cost ? UINT64_MAX : m_cost + cost;
        open = offsets = 0;
    };
    constexpr size_t kNone = SIZE_MAX;
    size_t previous = kNone;
    size_t beforePrevious = kNone;
    size_t from = 0;
    while (from < size) {
        const auto* mark = static_cast<const char*>(std::memchr(bytes + from, '?', size - from));
        if (!mark)
            break;
        const size_t at = static_cast<size_t>(mark - bytes);
        if (open > 0) {
            const size_t end = ValueEnd(bytes, size, from, at);
            if (end < at)
                close(end);
        }
        if (at + 1 < size && bytes[at + 1] == '=')
            close(at);
        // "=?charset?B?" ends here.
        if (previous != kNone && previous + 2 == at && IsEncodingLetter(bytes[at - 1]) && beforePrevious != kNone
            && beforePrevious > 0 && bytes[beforePrevious - 1] == '=') {
            ++open;
            offsets += beforePrevious - 1;
        }
        beforePrevious = previous;
        previous = at;
        from = at + 1;
    }
    if (open > 0)
        close(ValueEnd(bytes, size, from, size));
}

GMimeParserOptions* CEncodedWordCost::ParserOptions() const
{
    return m_cost > kScanPerByte * m_size + kTolerableScan ? StrictOptions() : nullptr;
}

GMimeParserOptions* ParserOptionsFor(const QByteArray& bytes)
{
    CEncodedWordCost cost;
    cost.Add(bytes.constData(), static_cast<size_t>(bytes.size()));
    return cost.ParserOptions();
}

GMimeParserOptions* ParserOptionsForFile(int fd)
{
    CEncodedWordCost cost;
    // Left unfilled: only what a read gives is looked at.
    const std::unique_ptr<char[]> piece(new char[kScanPiece]);
    for (uint64_t offset = 0;;) {
        const ssize_t n = pread(fd, piece.get(), kScanPiece, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return nullptr;
        if (n == 0)
            return cost.ParserOptions();
        cost.Add(piece.get(), static_cast<size_t>(n));
        offset += static_cast<uint64_t>(n);
    }
}

GOwned<GMimeMessage> LoadMessageFile(const QString& path)
{
    EnsureGMime();
    CBinaryFile file;
    if (!file.OpenRead(path))
        return {};
    GMimeParserOptions* options = ParserOptionsForFile(file.GetDescriptor());
    const int fd = dup(file.GetDescriptor());
    if (fd < 0)
        return {};
    GOwned<GMimeStream> stream(g_mime_stream_fs_new(fd));
    return ParseStream(stream.get(), options);
}

GOwned<GMimeMessage> ParseMessageBytes(const QByteArray& bytes)
{
    EnsureGMime();
    GOwned<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.constData(), static_cast<size_t>(bytes.size())));
    return ParseStream(stream.get(), ParserOptionsFor(bytes));
}
