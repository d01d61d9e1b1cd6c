#pragma once

#include <cstddef>
#include <sys/types.h>

namespace Platform {

// Writes all length bytes to fd, again after each partial write and each
// interruption by a signal. False on any other error, with errno from write.
bool writeAll(int fd, const void* data, size_t length);

// One read of up to length bytes from fd, again when a signal interrupts it
// before any byte: the byte count, 0 at the end, -1 with errno on an error.
ssize_t readSome(int fd, void* buffer, size_t length);

} // namespace Platform
