// An importer that misbehaves as the file it is handed says, for the tests of the game's side of
// the importer process: the file's text names what it does with the request.
#include "importer/ChannelTransfer.h"
#include "importer/GameWatch.h"
#include "loaders/fbx/scene/ImporterProtocol.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

namespace protocol = qalder::fbx::importer_protocol;

using qalder::importer::readRequest;

namespace {

// A game that went away ends it.
void writeAll(const void* data, size_t size)
{
    if (!qalder::importer::writeAll(data, size))
        std::_Exit(1);
}

void reply(uint8_t kind, uint64_t length, const std::string& bytes)
{
    writeAll(&kind, sizeof kind);
    writeAll(&length, sizeof length);
    writeAll(bytes.data(), bytes.size());
}

// A memory file that holds `bytes`, sealed with `seals`.
int sceneFile(std::string_view bytes, int seals = protocol::ANSWER_SEALS)
{
    const int file = memfd_create("fake-scene", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (file < 0 || write(file, bytes.data(), bytes.size()) != ssize_t(bytes.size()) ||
        (seals != 0 && fcntl(file, F_ADD_SEALS, seals) != 0))
        std::_Exit(2);
    return file;
}

// A scene's answer of `length` bytes whose file holds `bytes`, sealed with `seals`.
void replyScene(uint64_t length, std::string_view bytes, int seals = protocol::ANSWER_SEALS)
{
    const int file = sceneFile(bytes, seals);
    reply(protocol::SCENE, length, "");
    if (!qalder::importer::sendDescriptor(file))
        std::_Exit(1);
    close(file);
}

// A scene's answer of a sealed memory file as large as the claim, all of it a hole.
void replySparseScene(uint64_t length)
{
    const int file = memfd_create("fake-scene", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (file < 0 || ftruncate(file, off_t(length)) != 0 || fcntl(file, F_ADD_SEALS, protocol::ANSWER_SEALS) != 0)
        std::_Exit(2);
    reply(protocol::SCENE, length, "");
    if (!qalder::importer::sendDescriptor(file))
        std::_Exit(1);
    close(file);
}

// `byte` sent with `count` memory files of the scene beside it, all in one message.
void sendFiles(char byte, std::string_view bytes, size_t count)
{
    std::vector<int> files;
    for (size_t i = 0; i < count; ++i)
        files.push_back(sceneFile(bytes));
    std::vector<char> control(CMSG_SPACE(count * sizeof(int)));
    iovec part{&byte, 1};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(count * sizeof(int));
    std::memcpy(CMSG_DATA(header), files.data(), count * sizeof(int));
    if (sendmsg(protocol::CHANNEL_FD, &message, MSG_NOSIGNAL) != 1)
        std::_Exit(1);
    for (int file : files)
        close(file);
}

// A scene's answer whose byte carries `count` memory files of it.
void replyFiles(std::string_view bytes, size_t count)
{
    reply(protocol::SCENE, bytes.size(), "");
    sendFiles('x', bytes, count);
}

// A scene's answer as it should be, with memory files beside the first byte of its header too.
void replyWithFilesOnTheHeader(std::string_view bytes)
{
    sendFiles(char(protocol::SCENE), bytes, 2);
    const uint64_t length = bytes.size();
    writeAll(&length, sizeof length);
    const int file = sceneFile(bytes);
    if (!qalder::importer::sendDescriptor(file))
        std::_Exit(1);
    close(file);
}

// A scene's answer whose byte carries `descriptor` instead of a memory file (-1: none).
void replyWith(int descriptor, uint64_t length)
{
    reply(protocol::SCENE, length, "");
    if (descriptor < 0)
        writeAll("x", 1);
    else if (!qalder::importer::sendDescriptor(descriptor))
        std::_Exit(1);
}

} // namespace

int main()
{
    qalder::importer::endWithTheGame();
    bool served = false;
    for (;;) {
        qalder::importer::Request request;
        if (!readRequest(request))
            return 0;
        qalder::importer::readFile(request);
        const std::string file(request.file());
        int ends[2] = {-1, -1};
        if (file == "crash")
            std::raise(SIGSEGV);
        else if (file == "abort")
            std::abort();
        else if (file == "spin")
            for (;;)
                pause();
        else if (file == "exit")
            std::_Exit(3);
        else if (file.starts_with("small scene:"))
            reply(protocol::SCENE_BYTES, file.size() - 12, std::string(file.substr(12)));
        else if (file == "claims a small scene past the bound")
            reply(protocol::SCENE_BYTES, protocol::SMALL_SCENE_BYTES + 1, "");
        else if (file == "small scene cut short")
            (reply(protocol::SCENE_BYTES, 100, "cut"), std::_Exit(0));
        else if (file.starts_with("scene:"))
            replyScene(file.size() - 6, std::string_view(file).substr(6));
        else if (file == "garbage")
            replyScene(7, "garbage");
        else if (file == "claims a huge scene")
            reply(protocol::SCENE, uint64_t(1) << 60, "");
        else if (file == "cut short")
            (reply(protocol::SCENE, 100, ""), std::_Exit(0));
        else if (file == "claims its whole space")
            replyScene(request.addressSpaceBytes, "short");
        else if (file == "sparse scene of its whole space")
            replySparseScene(request.addressSpaceBytes);
        else if (file == "claims less than its file")
            replyScene(5, "garbage");
        else if (file == "unsealed")
            replyScene(7, "garbage", 0);
        else if (file == "shrinks")
            replyScene(7, "garbage", F_SEAL_WRITE);
        else if (file == "changes")
            replyScene(7, "garbage", F_SEAL_SHRINK | F_SEAL_GROW);
        else if (file == "pipe" && pipe(ends) == 0)
            (replyWith(ends[0], 7), close(ends[0]), close(ends[1]));
        else if (file == "own program")
            replyWith(open("/proc/self/exe", O_RDONLY | O_CLOEXEC), 7);
        else if (file == "no memory file")
            replyWith(-1, 7);
        else if (file == "two memory files")
            replyFiles("garbage", 2);
        else if (file == "more memory files than the message holds")
            replyFiles("garbage", 16);
        else if (file.starts_with("memory files on the header:"))
            replyWithFilesOnTheHeader(std::string_view(file).substr(27));
        else if (file.starts_with("space?"))
            reply(protocol::REFUSED, std::to_string(request.addressSpaceBytes).size(),
                  std::to_string(request.addressSpaceBytes));
        else if (file == "crash unless fresh" && served)
            std::raise(SIGSEGV);
        else
            reply(protocol::REFUSED, file.size(), file);
        served = true;
    }
}
