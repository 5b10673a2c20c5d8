#pragma once

#include <cstddef>
#include <cstring>

#include <sys/socket.h>
#include <unistd.h>

namespace qalder::fbx {

/// A one-byte message on a local socket with room for one open file's descriptor beside it, as
/// the game hands the importer a file and the importer hands back the scene's memory file.
struct DescriptorMessage
{
    char marker = 0;
    iovec part{&marker, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};

    DescriptorMessage()
    {
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
    }
    DescriptorMessage(const DescriptorMessage&) = delete;
    DescriptorMessage& operator=(const DescriptorMessage&) = delete;

    /// Puts the descriptor beside the byte, to be sent.
    void carry(int descriptor)
    {
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &descriptor, sizeof(int));
    }

    /// The one descriptor a received message carried, now the caller's; -1 when it carried none,
    /// more than one, or more than the room held (MSG_CTRUNC). Every other descriptor it carried
    /// is closed: whatever the sender put beside the byte stays open nowhere but where expected.
    int take()
    {
        int kept = -1;
        size_t count = 0;
        for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
            if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS || header->cmsg_len < CMSG_LEN(0))
                continue;
            const size_t carried = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < carried; ++i) {
                int descriptor = -1;
                std::memcpy(&descriptor, CMSG_DATA(header) + i * sizeof(int), sizeof descriptor);
                if (count++ == 0)
                    kept = descriptor;
                else
                    close(descriptor);
            }
        }
        if (kept >= 0 && (count != 1 || (message.msg_flags & MSG_CTRUNC) != 0)) {
            close(kept);
            kept = -1;
        }
        return kept;
    }
};

} // namespace qalder::fbx
