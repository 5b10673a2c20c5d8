#include "core/Log.h"

#include "core/Array.h"
#include "core/SharedPtr.h"
#include "core/String.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>
#include <new>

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

struct LogFile::Output
{
    explicit Output(const char* fileName) : stream(fileName, std::ios::out | std::ios::trunc) {}

    std::ofstream stream;
    std::mutex mutex;
};

LogFile::LogFile(const char* fileName) : output_(new Output(fileName)) {}

LogFile::~LogFile()
{
    delete output_;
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
    std::lock_guard<std::mutex> lock(output_->mutex);
    output_->stream.write(line.c_str(), line.length());
    output_->stream.flush();
}

void Logger::create()
{
    LogSinks* array = placeWithEngineAllocator<LogSinks>();
    SharedPtr<LogSinks> list = SharedPtr<LogSinks>::adopt(array);
    list->add(SharedPtr<ILog>::adopt(placeWithEngineAllocator<LogFile>("Qalder.log")));
    list->add(SharedPtr<ILog>::adopt(placeWithEngineAllocator<ConsoleLog>()));
    sinks() = list;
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

void Logger::info(const char* text) { info(String(text)); }
void Logger::warning(const char* text) { warning(String(text)); }
void Logger::error(const char* text) { error(String(text)); }

} // namespace qalder
