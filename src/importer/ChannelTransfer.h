// Whole transfers over the importer's channel to the game: a read or write that returns early
// or is cut by a signal goes on where it stopped.
#pragma once

#include "loaders/fbx/scene/ImporterProtocol.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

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

/// One request of the game's: the file, the time it waits for the answer and the address space
/// the import may take.
struct Request
{
    std::unique_ptr<char[]> bytes;
    size_t size = 0;
    uint32_t milliseconds = 0;
    uint64_t addressSpaceBytes = 0;

    std::string_view file() const { return {bytes.get(), size}; }
};

/// The game's next request, its file read into storage that is not cleared first. False when the
/// game has closed the channel.
inline bool readRequest(Request& request)
{
    uint64_t size = 0;
    if (!readAll(&size, sizeof size) || !readAll(&request.milliseconds, sizeof request.milliseconds) ||
        !readAll(&request.addressSpaceBytes, sizeof request.addressSpaceBytes))
        return false;
    request.bytes.reset();
    request.bytes = std::make_unique_for_overwrite<char[]>(size);
    request.size = size;
    return readAll(request.bytes.get(), size);
}

} // namespace qalder::importer
