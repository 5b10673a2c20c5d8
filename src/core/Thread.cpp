/*
 * Runs SDL threads through a heap-allocated start record carrying entry, exit and name into the
 * new thread, which owns and frees it. A QalderException from entry or exit becomes an error box.
 */
#include "core/Thread.h"

#include "core/Error.h"
#include "core/String.h"
#include "platform/os/Thread.h"

#include <SDL.h>

#include <memory>
#include <utility>

namespace qalder {

namespace {

struct StartRecord
{
    Thread::Entry entry;
    Thread::Exit exit;
    String name;
};

} // namespace

Thread::~Thread()
{
    if (handle_)
        SDL_DetachThread(handle_);
}

bool Thread::start(Entry entry, const String& name, Exit exit)
{
    if (handle_) {
        SDL_DetachThread(handle_);
        handle_ = nullptr;
    }
    auto* record = new StartRecord{std::move(entry), std::move(exit), name};
    handle_ = SDL_CreateThread(&Thread::entry, name.c_str(), record);
    // No thread will take the record, so it is freed here.
    if (handle_ == nullptr) {
        delete record;
        return false;
    }
    return true;
}

int Thread::join()
{
    if (handle_ == nullptr)
        return -1;
    int result = -1;
    // Clearing the handle first makes a second join return -1 instead of waiting again.
    SDL_WaitThread(std::exchange(handle_, nullptr), &result);
    return result;
}

int Thread::entry(void* startRecord)
{
    std::unique_ptr<StartRecord> record(static_cast<StartRecord*>(startRecord));
    setThreadName(record->name.c_str());
    int result = -1;
    try {
        result = record->entry();
    } catch (const QalderException& exception) {
        reportErrorBox("Error occurred in thread", exception.text());
    }
    try {
        if (record->exit)
            record->exit();
        // Released inside the try, so a QalderException while destroying the captured functions is
        // reported like one from exit.
        record.reset();
    } catch (const QalderException& exception) {
        reportErrorBox("Error occurred at thread exit", exception.text());
        // A failing exit makes the result -1 even after a successful entry.
        result = -1;
    }
    return result;
}

[[gnu::noipa]] uint64_t currentThreadId()
{
    return SDL_ThreadID();
}

} // namespace qalder
