// Whole transfers over the importer's channel to the game: a read or write that returns early
// or is cut by a signal goes on where it stopped.
#pragma once

#include "loaders/fbx/scene/ImporterProtocol.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

#include <unistd.h>

namespace qalder::importer {

template <typename Byte, typename Transfer> bool transferAll(Byte* at, size_t size, Transfer transfer)
{
    while (size > 0) {
        const ssize_t n = transfer(fbx::importer_protocol::CHANNEL_FD, at, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

/// False when the channel ended or failed first.
inline bool readAll(void* out, size_t size)
{
    return transferAll(static_cast<char*>(out), size, ::read);
}

/// False when the channel ended or failed first.
inline bool writeAll(const void* data, size_t size)
{
    return transferAll(static_cast<const char*>(data), size, ::write);
}

/// The game's next request: the file and the time it waits for the answer. False when the
/// game has closed the channel.
inline bool readRequest(std::string& file, uint32_t& milliseconds)
{
    uint64_t size = 0;
    if (!readAll(&size, sizeof size) || !readAll(&milliseconds, sizeof milliseconds))
        return false;
    file.assign(size, '\0');
    return readAll(file.data(), size);
}

} // namespace qalder::importer
