#include "core/Log.h"

#include "core/Array.h"
#include "core/SharedPtr.h"
#include "core/String.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qalder {

using LogSinks = Array<SharedPtr<ILog>>;

namespace {

// Built before main, released at exit; never changed in between, so read without a lock.
SharedPtr<LogSinks>& sinks()
{
    static SharedPtr<LogSinks>* holder = new SharedPtr<LogSinks>();
    return *holder;
}

// The sink array and the sinks come from memAlloc and get separate reference blocks.
template <class T, class... Args> T* placeWithEngineAllocator(Args&&... args)
{
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "memAlloc storage is not aligned enough");
    void* storage = memAlloc(sizeof(T));
    if (storage == nullptr)
        throw std::bad_alloc();
    return ::new (storage) T(static_cast<Args&&>(args)...);
}

} // namespace

void ConsoleLog::info(const String& text)
{
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

void ConsoleLog::warning(const String& text)
{
    std::printf("WARNING - %s\n", text.c_str());
    std::fflush(stdout);
}

void ConsoleLog::error(const String& text)
{
    std::printf("ERROR - %s\n", text.c_str());
    std::fflush(stdout);
}

struct LogFile::Guard
{
    std::mutex mutex;
};

LogFile::LogFile(const char* fileName) : guard_(new Guard)
{
    // Non-blocking for the open alone: opening a FIFO for writing would wait for a reader.
    int fd = ::open(fileName, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    // Truncated only once it is known to be a regular file.
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    fd_ = fd;
}

LogFile::~LogFile()
{
    if (fd_ >= 0)
        ::close(fd_);
    delete guard_;
}

void LogFile::info(const String& text)
{
    writeLine(text, "");
}

void LogFile::warning(const String& text)
{
    writeLine(text, "WARNING - ");
}

void LogFile::error(const String& text)
{
    writeLine(text, "ERROR - ");
}

void LogFile::writeLine(const String& text, const char* prefix)
{
    char stamp[64];
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    size_t written = std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
    String line(String(stamp, static_cast<uint32_t>(written)), ": ", prefix, text, "\n");
    std::lock_guard<std::mutex> lock(guard_->mutex);
    if (fd_ < 0)
        return;
    const char* data = line.c_str();
    size_t left = line.length();
    while (left > 0) {
        ssize_t sent = ::write(fd_, data, left);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return;
        data += sent;
        left -= static_cast<size_t>(sent);
    }
}

void Logger::create()
{
    LogSinks* array = placeWithEngineAllocator<LogSinks>();
    SharedPtr<LogSinks> list = SharedPtr<LogSinks>::adopt(array);
    SharedPtr<LogFile> file = SharedPtr<LogFile>::adopt(placeWithEngineAllocator<LogFile>("Qalder.log"));
    if (file->isOpen())
        list->add(SharedPtr<ILog>(file));
    list->add(SharedPtr<ILog>::adopt(placeWithEngineAllocator<ConsoleLog>()));
    sinks() = list;
    if (!file->isOpen())
        warning("Couldn't open Qalder.log as a regular file: logging to the console only");
}

void Logger::destroy()
{
    sinks().reset();
}

void Logger::info(const String& text)
{
    if (LogSinks* list = sinks().get()) {
        for (auto& sink : *list)
            sink->info(text);
    }
}

void Logger::warning(const String& text)
{
    if (LogSinks* list = sinks().get()) {
        for (auto& sink : *list)
            sink->warning(text);
    }
}

void Logger::error(const String& text)
{
    if (LogSinks* list = sinks().get()) {
        for (auto& sink : *list)
            sink->error(text);
    }
}

void Logger::info(const char* text)
{
    info(String(text));
}
void Logger::warning(const char* text)
{
    warning(String(text));
}
void Logger::error(const char* text)
{
    error(String(text));
}

} // namespace qalder
