// The importer's end with the game's, for the importer and the tests' fake one.
#pragma once

#include "loaders/fbx/scene/ImporterProtocol.h"

#include <climits>

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace qalder::importer {

/// Ends the process as soon as the game's end of the channel closes, whatever the process is
/// busy with: a game that ended, crashed or was killed leaves no importer behind. The kernel
/// closes that end with the game's last descriptor, whichever of the game's threads started
/// the importer; a parent-death signal would follow that thread instead, and the game loads
/// from any of its threads. Call it before the address space is bounded: the watch needs a
/// thread of its own.
inline void endWithTheGame()
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return;
    pthread_attr_setstacksize(&attributes, PTHREAD_STACK_MIN > 65536 ? PTHREAD_STACK_MIN : 65536);
    pthread_t watcher;
    void* (*watch)(void*) = [](void*) -> void* {
        // Only the game's shutdown reports here, never its requests; an end already closed
        // reports at once.
        pollfd channel{fbx::importer_protocol::CHANNEL_FD, POLLRDHUP, 0};
        while (poll(&channel, 1, -1) <= 0) {
        }
        _exit(0);
    };
    if (pthread_create(&watcher, &attributes, watch, nullptr) == 0)
        pthread_detach(watcher);
    pthread_attr_destroy(&attributes);
}

} // namespace qalder::importer
