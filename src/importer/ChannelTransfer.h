// Whole transfers over the importer's channel to the game: a read or write that returns early
// or is cut by a signal goes on where it stopped.
#pragma once

#include "loaders/fbx/scene/DescriptorMessage.h"
#include "loaders/fbx/scene/FileRead.h"
#include "loaders/fbx/scene/ImporterProtocol.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include <sys/socket.h>
#include <unistd.h>

namespace qalder::importer {

/// The whole of size bytes through transfer (read or write) on the descriptor. False when it
/// ended or failed first.
template <typename Byte, typename Transfer> bool transferAll(int descriptor, Byte* at, size_t size, Transfer transfer)
{
    while (size > 0) {
        const ssize_t n = transfer(descriptor, at, size);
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
    return transferAll(fbx::importer_protocol::CHANNEL_FD, static_cast<char*>(out), size, ::read);
}

/// False when the channel ended or failed first.
inline bool writeAll(const void* data, size_t size)
{
    return transferAll(fbx::importer_protocol::CHANNEL_FD, static_cast<const char*>(data), size, ::write);
}

/// One request of the game's: the file, the time it waits for the answer and the address space
/// the import may take.
struct Request
{
    uint64_t fileBytes = 0;
    uint32_t milliseconds = 0;
    uint64_t addressSpaceBytes = 0;
    /// The open file, until readFile reads it.
    int descriptor = -1;
    std::unique_ptr<char[]> bytes;
    size_t size = 0;

    std::string_view file() const { return {bytes.get(), size}; }
};

/// The descriptor the next byte on the channel carries, -1 for none.
inline int receiveDescriptor()
{
    fbx::DescriptorMessage received;
    ssize_t n = 0;
    do
        n = recvmsg(fbx::importer_protocol::CHANNEL_FD, &received.message, MSG_CMSG_CLOEXEC);
    while (n < 0 && errno == EINTR);
    return n == 1 ? received.take() : -1;
}

/// Sends one byte that carries the descriptor. False when the channel ended or failed first.
inline bool sendDescriptor(int descriptor)
{
    fbx::DescriptorMessage sent;
    sent.carry(descriptor);
    ssize_t n = 0;
    do
        n = sendmsg(fbx::importer_protocol::CHANNEL_FD, &sent.message, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n == 1;
}

/// The game's next request, its file not read yet (readFile), so that the request's limits can
/// be set first. False when the game has closed the channel.
inline bool readRequest(Request& request)
{
    request.bytes.reset();
    request.size = 0;
    if (!readAll(&request.fileBytes, sizeof request.fileBytes) ||
        !readAll(&request.milliseconds, sizeof request.milliseconds) ||
        !readAll(&request.addressSpaceBytes, sizeof request.addressSpaceBytes))
        return false;
    request.descriptor = receiveDescriptor();
    return request.descriptor >= 0;
}

/// Reads the request's file into storage that is not cleared first, and closes it. A file that
/// cannot be read is imported as no bytes, which assimp refuses.
inline void readFile(Request& request)
{
    if (!fbx::readFileFrom(request.descriptor, request.fileBytes, request.bytes, request.size))
        request.size = 0;
    close(request.descriptor);
    request.descriptor = -1;
}

} // namespace qalder::importer
