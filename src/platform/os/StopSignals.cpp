#include "platform/os/StopSignals.h"

#include <csignal>

namespace qalder {

namespace {

// A handler rather than SIG_IGN, which a process started from here on would inherit.
void dropSignal(int /*number*/) {}

} // namespace

void ignoreStopSignalsToExit()
{
    struct sigaction action = {};
    action.sa_handler = &dropSignal;
    sigemptyset(&action.sa_mask);
    // A read or wait of the shutdown that a signal interrupts goes on.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

} // namespace qalder
