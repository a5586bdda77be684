#include "export/FdStream.h"

#include "platform/WorkStop.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The largest piece: big enough that the system calls stop counting, small
// enough to cost nothing held per stream. A stream starts with a small one
// (most messages and files are small, and a fresh megabyte costs its pages)
// and grows it while the data goes on.
constexpr size_t kPiece = 1024 * 1024;
constexpr size_t kFirstPiece = 64 * 1024;
// A held stream's bytes are mostly a short mail's: a piece of 64 KiB made
// and freed for each cost more than composing it (the allocator tidies its
// whole heap when one that big is freed).
constexpr size_t kFirstHeldPiece = 8 * 1024;

struct QuorlinFdStream
{
    GMimeStream parent;
    int fd;
    // False for a descriptor the caller keeps (NewFdWriteStreamOn).
    bool ownsFd;
    bool writing;
    bool failed;
    bool atEnd;
    char* buffer;
    size_t capacity;
    // Reading: the piece in hand is buffer[offset, used), read from the file
    // up to filePos. Writing: buffer[0, used) waits to be written.
    size_t used;
    size_t offset;
    gint64 filePos;
    // Writing: what went to the file, gathered up to copyLimit (see
    // NewFdWriteStreamOn); null when not wanted.
    std::optional<QByteArray>* copy;
    qsizetype copyLimit;
    // A held stream (NewHeldWriteStream) while it has no file: makes it.
    const std::function<int()>* open;
};

struct QuorlinFdStreamClass
{
    GMimeStreamClass parent_class;
};

G_DEFINE_TYPE(QuorlinFdStream, quorlin_fd_stream, GMIME_TYPE_STREAM)

QuorlinFdStream* Own(GMimeStream* stream)
{
    return reinterpret_cast<QuorlinFdStream*>(stream);
}

// The next piece is bigger, up to kPiece; its content need not be kept.
void Grow(QuorlinFdStream* self)
{
    if (self->capacity >= kPiece)
        return;
    self->capacity = std::min(self->capacity * 4, kPiece);
    g_free(self->buffer);
    self->buffer = static_cast<char*>(g_malloc(self->capacity));
}

void Copy(QuorlinFdStream* self, const char* bytes, size_t length)
{
    std::optional<QByteArray>& copy = *self->copy;
    if (!copy)
        return;
    if (length > static_cast<size_t>(self->copyLimit - copy->size()))
        copy.reset();
    else
        copy->append(bytes, static_cast<qsizetype>(length));
}

bool WriteAll(QuorlinFdStream* self, const char* bytes, size_t length);

// A held stream's bytes stay in memory while they fit; past that its file
// is made and takes what was held before them. False when it cannot be.
bool HoldOrOpen(QuorlinFdStream* self, const char* bytes, size_t length, bool& held)
{
    std::optional<QByteArray>& copy = *self->copy;
    held = copy && length <= static_cast<size_t>(self->copyLimit - copy->size());
    if (held) {
        copy->append(bytes, static_cast<qsizetype>(length));
        return true;
    }
    const QByteArray before = copy ? *copy : QByteArray();
    copy.reset();
    self->copy = nullptr;
    self->fd = (*self->open)();
    self->open = nullptr;
    if (self->fd < 0) {
        self->failed = true;
        return false;
    }
    return WriteAll(self, before.constData(), static_cast<size_t>(before.size()));
}

bool WriteAll(QuorlinFdStream* self, const char* bytes, size_t length)
{
    // A message no longer wanted is not written on: GMime ends with the
    // failed write, and its file is removed as after any other.
    if (CWorkStop::Requested()) {
        self->failed = true;
        if (self->copy)
            self->copy->reset();
        errno = ECANCELED;
        return false;
    }
    if (self->fd < 0 && self->open) {
        bool held = false;
        if (!HoldOrOpen(self, bytes, length, held) || held)
            return !self->failed;
    }
    if (self->copy)
        Copy(self, bytes, length);
    while (length > 0) {
        const ssize_t n = ::write(self->fd, bytes, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            self->failed = true;
            if (self->copy)
                self->copy->reset();
            return false;
        }
        bytes += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

int StreamFlush(GMimeStream* stream)
{
    QuorlinFdStream* self = Own(stream);
    if (!self->writing || self->used == 0)
        return self->failed ? -1 : 0;
    const bool ok = !self->failed && WriteAll(self, self->buffer, self->used);
    self->used = 0;
    return ok ? 0 : -1;
}

ssize_t StreamRead(GMimeStream* stream, char* buf, size_t len)
{
    QuorlinFdStream* self = Own(stream);
    if (self->writing || self->fd < 0)
        return -1;
    if (self->offset == self->used) {
        if (self->atEnd)
            return 0;
        // A file that goes on past one piece is read in bigger ones.
        if (self->filePos > 0)
            Grow(self);
        ssize_t n;
        do
            n = ::pread(self->fd, self->buffer, self->capacity, self->filePos);
        while (n < 0 && errno == EINTR);
        if (n < 0)
            return -1;
        self->atEnd = n == 0;
        self->used = static_cast<size_t>(n);
        self->offset = 0;
        self->filePos += n;
    }
    const size_t copied = std::min(len, self->used - self->offset);
    std::memcpy(buf, self->buffer + self->offset, copied);
    self->offset += copied;
    stream->position += static_cast<gint64>(copied);
    return static_cast<ssize_t>(copied);
}

ssize_t StreamWrite(GMimeStream* stream, const char* buf, size_t len)
{
    QuorlinFdStream* self = Own(stream);
    if (!self->writing || (self->fd < 0 && !self->open) || self->failed)
        return -1;
    if (self->used + len > self->capacity) {
        if (StreamFlush(stream) != 0)
            return -1;
        Grow(self);
    }
    if (len >= self->capacity) {
        if (!WriteAll(self, buf, len))
            return -1;
    } else {
        std::memcpy(self->buffer + self->used, buf, len);
        self->used += len;
    }
    stream->position += static_cast<gint64>(len);
    return static_cast<ssize_t>(len);
}

int StreamClose(GMimeStream* stream)
{
    QuorlinFdStream* self = Own(stream);
    if (self->fd < 0 && !self->open)
        return 0;
    int result = StreamFlush(stream);
    if (self->fd >= 0 && self->ownsFd && ::close(self->fd) != 0)
        result = -1;
    self->fd = -1;
    self->open = nullptr;
    return result;
}

gboolean StreamEos(GMimeStream* stream)
{
    QuorlinFdStream* self = Own(stream);
    return !self->writing && self->offset == self->used && self->atEnd;
}

gint64 StreamLength(GMimeStream* stream)
{
    struct stat st {};
    return Own(stream)->fd >= 0 && ::fstat(Own(stream)->fd, &st) == 0 ? st.st_size : -1;
}

// Reading only: the next read starts at the given place of the file.
gint64 StreamSeek(GMimeStream* stream, gint64 offset, GMimeSeekWhence whence)
{
    QuorlinFdStream* self = Own(stream);
    if (self->writing || self->fd < 0)
        return -1;
    gint64 target = offset;
    if (whence == GMIME_STREAM_SEEK_CUR)
        target = stream->position + offset;
    else if (whence == GMIME_STREAM_SEEK_END)
        target = StreamLength(stream) + offset;
    if (target < 0)
        return -1;
    self->used = 0;
    self->offset = 0;
    self->atEnd = false;
    self->filePos = target;
    stream->position = target;
    return target;
}

int StreamReset(GMimeStream* stream)
{
    return StreamSeek(stream, 0, GMIME_STREAM_SEEK_SET) == 0 ? 0 : -1;
}

gint64 StreamTell(GMimeStream* stream)
{
    return stream->position;
}

// Nothing here takes part of such a stream as a stream of its own.
GMimeStream* StreamSubstream(GMimeStream*, gint64, gint64)
{
    return nullptr;
}

void StreamFinalize(GObject* object)
{
    QuorlinFdStream* self = Own(GMIME_STREAM(object));
    StreamClose(GMIME_STREAM(object));
    g_free(self->buffer);
    G_OBJECT_CLASS(quorlin_fd_stream_parent_class)->finalize(object);
}

void quorlin_fd_stream_class_init(QuorlinFdStreamClass* klass)
{
    G_OBJECT_CLASS(klass)->finalize = StreamFinalize;
    GMimeStreamClass* stream = GMIME_STREAM_CLASS(klass);
    stream->read = StreamRead;
    stream->write = StreamWrite;
    stream->flush = StreamFlush;
    stream->close = StreamClose;
    stream->eos = StreamEos;
    stream->reset = StreamReset;
    stream->seek = StreamSeek;
    stream->tell = StreamTell;
    stream->length = StreamLength;
    stream->substream = StreamSubstream;
}

void quorlin_fd_stream_init(QuorlinFdStream* self)
{
    self->fd = -1;
    self->ownsFd = true;
    self->writing = false;
    self->failed = false;
    self->atEnd = false;
    self->buffer = nullptr;
    self->capacity = 0;
    self->used = 0;
    self->offset = 0;
    self->filePos = 0;
    self->copy = nullptr;
    self->copyLimit = 0;
    self->open = nullptr;
}

GOwned<GMimeStream> NewFdStream(int fd, bool writing, bool held = false)
{
    if (fd < 0 && !held)
        return {};
    EnsureGMime();
    auto* self = static_cast<QuorlinFdStream*>(g_object_new(quorlin_fd_stream_get_type(), nullptr));
    self->fd = fd;
    self->writing = writing;
    self->capacity = held ? kFirstHeldPiece : kFirstPiece;
    self->buffer = static_cast<char*>(g_malloc(self->capacity));
    g_mime_stream_construct(GMIME_STREAM(self), 0, -1);
    return GOwned<GMimeStream>(GMIME_STREAM(self));
}

} // namespace

GOwned<GMimeStream> NewFdReadStream(int fd)
{
    return NewFdStream(fd, false);
}

GOwned<GMimeStream> NewFdWriteStream(int fd)
{
    return NewFdStream(fd, true);
}

GOwned<GMimeStream> NewFdWriteStreamOn(int fd, std::optional<QByteArray>* copy, qsizetype copyLimit)
{
    GOwned<GMimeStream> stream = NewFdStream(fd, true);
    if (stream) {
        QuorlinFdStream* self = Own(stream.get());
        self->ownsFd = false;
        self->copy = copy;
        self->copyLimit = copyLimit;
        if (copy)
            copy->emplace();
    }
    return stream;
}

GOwned<GMimeStream> NewHeldWriteStream(std::optional<QByteArray>* held, qsizetype holdLimit,
                                       const std::function<int()>* open)
{
    if (!held || !open)
        return {};
    GOwned<GMimeStream> stream = NewFdStream(-1, true, true);
    QuorlinFdStream* self = Own(stream.get());
    self->ownsFd = false;
    self->copy = held;
    self->copyLimit = holdLimit;
    self->open = open;
    held->emplace();
    return stream;
}
