#pragma once
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <unistd.h>

// Writes size bytes at offset, again after a short write or an interrupted
// call; answers how many reached the file (size unless the file refused).
inline size_t WriteAllAt(int fd, const uint8_t* bytes, size_t size, uint64_t offset)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    return done;
}

// Reads exactly size bytes at offset, again after a short read or an
// interrupted call; false when the file holds fewer or refuses them.
inline bool ReadAllAt(int fd, uint8_t* bytes, size_t size, uint64_t offset)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}
