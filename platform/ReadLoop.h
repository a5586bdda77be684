#pragma once
// The loop around read(2) / pread(2): a call may return fewer bytes than
// asked or be cut short by a signal, so it is repeated until the request is
// met, the file ends or the call fails.
#include <cerrno>
#include <cstdint>
#include <sys/types.h>

// readFrom(done) reads the part of the request that starts `done` bytes in;
// returns the bytes read in all.
template <typename ReadFrom>
uint64_t ReadRepeatedly(uint64_t length, ReadFrom readFrom)
{
    uint64_t done = 0;
    while (done < length) {
        const ssize_t n = readFrom(done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<uint64_t>(n);
    }
    return done;
}
