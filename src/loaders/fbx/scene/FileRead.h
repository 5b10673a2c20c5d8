#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>

#include <unistd.h>

namespace qalder::fbx {

/// Reads up to `size` bytes of an open file from its start into storage of its own, without
/// clearing it first; `read` is how many there were (fewer where the file has shrunk since its
/// size was taken). False when the file cannot be read.
inline bool readFileFrom(int descriptor, uint64_t size, std::unique_ptr<char[]>& bytes, size_t& read)
{
    bytes = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(size));
    read = 0;
    while (read < size) {
        const ssize_t n = pread(descriptor, bytes.get() + read, static_cast<size_t>(size - read),
                                static_cast<off_t>(read));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        read += static_cast<size_t>(n);
    }
    return true;
}

} // namespace qalder::fbx
