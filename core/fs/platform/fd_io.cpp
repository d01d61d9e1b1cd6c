/*
 * Wraps write and read on a descriptor so that a signal arriving mid-call does not reach callers
 * as an error.
 */
#include "core/fs/platform/fd_io.h"

#include <cerrno>
#include <unistd.h>

namespace Platform {

bool writeAll(int fd, const void* data, size_t length)
{
    const char* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < length) {
        // Resumes behind the bytes already accepted, so a partial write neither repeats nor skips
        // data.
        const ssize_t n = ::write(fd, bytes + done, length - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

ssize_t readSome(int fd, void* buffer, size_t length)
{
    for (;;) {
        const ssize_t n = ::read(fd, buffer, length);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

} // namespace Platform
