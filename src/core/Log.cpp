/*
 * Sends each log message to one shared array of sinks that is built once at start-up. Logger's
 * static methods pass the text to broadcast or broadcastLines, which escape control characters
 * only when there are some. Each sink then gets the same ILog call, in the order of the array.
 * create publishes the array and destroy clears it; broadcast reads the pointer without a lock.
 * LogFile guards its writes with a mutex kept in a separately allocated Guard, and ConsoleLog
 * flushes standard output after every line.
 */
#include "core/Log.h"

#include "core/Array.h"
#include "core/SharedPtr.h"
#include "core/String.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <new>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qalder {

using LogSinks = Array<SharedPtr<ILog>>;

namespace {

// Built before main, released at exit; never changed in between, so read without a lock.
SharedPtr<LogSinks>& sinks()
{
    // The holder is never deleted, so it outlives every static destructor: a message logged late
    // in exit finds a reset pointer rather than a destroyed object.
    static SharedPtr<LogSinks>* holder = new SharedPtr<LogSinks>();
    return *holder;
}

// The sink array and the sinks come from memAlloc and get separate reference blocks.
template <class T, class... Args> T* placeWithEngineAllocator(Args&&... args)
{
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "memAlloc storage is not aligned enough");
    void* storage = memAlloc(sizeof(T));
    // A null from memAlloc becomes std::bad_alloc, so nothing is ever constructed at a null
    // address.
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
    // On a failed open fd_ stays -1: isOpen reports false and writeLine drops every line.
    if (fd < 0)
        return;
    // Truncated only once it is known to be a regular file.
    struct stat info;
    // The checks run on the opened descriptor, not on the name, so the file truncated is the one
    // that will be written.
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
    // The line is built before the lock is taken, so the mutex covers only the write, for example
    // "14:03:07: ERROR - text" and a line feed.
    String line(String(stamp, static_cast<uint32_t>(written)), ": ", prefix, text, "\n");
    std::lock_guard<std::mutex> lock(guard_->mutex);
    if (fd_ < 0)
        return;
    const char* data = line.c_str();
    size_t left = line.length();
    // write may send only part of the line, so the loop sends the rest and retries on EINTR. Any
    // other error or a zero return ends the line early.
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
    // The array is filled before sinks() publishes it, so broadcast never sees a partial list; the
    // file comes first, so it gets each message before the console does.
    LogSinks* array = placeWithEngineAllocator<LogSinks>();
    SharedPtr<LogSinks> list = SharedPtr<LogSinks>::adopt(array);
    SharedPtr<LogFile> file = SharedPtr<LogFile>::adopt(placeWithEngineAllocator<LogFile>("Qalder.log"));
    if (file->isOpen())
        list->add(SharedPtr<ILog>(file));
    list->add(SharedPtr<ILog>::adopt(placeWithEngineAllocator<ConsoleLog>()));
    sinks() = list;
    // The warning is logged after publishing, so the console sink receives it.
    if (!file->isOpen())
        warning("Couldn't open Qalder.log as a regular file: logging to the console only");
}

void Logger::destroy()
{
    // After this sinks() holds null, and broadcast and broadcastLines return without writing.
    sinks().reset();
}

namespace {

bool isControl(char c)
{
    auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

/// Where the line feeds that end the text begin.
uint32_t trailingBreaks(const String& text)
{
    uint32_t end = text.length();
    // For "ab" followed by two line feeds, end stops at 2; an empty text or one made only of line
    // feeds gives 0.
    while (end > 0 && text[end - 1] == '\n')
        --end;
    return end;
}

/// Where the first control character to escape is; the end of what is escaped when none is.
uint32_t firstToEscape(const String& text, uint32_t end)
{
    uint32_t i = 0;
    while (i < end && !isControl(text[i]))
        ++i;
    return i;
}

void appendEscaped(std::string& out, const String& text, uint32_t begin, uint32_t end)
{
    static const char hex[] = "0123456789ABCDEF";
    for (uint32_t i = begin; i < end; ++i) {
        char c = text[i];
        if (!isControl(c)) {
            out.push_back(c);
            continue;
        }
        out += '\\';
        if (c == '\n') {
            out += 'n';
        } else if (c == '\r') {
            out += 'r';
        } else if (c == '\t') {
            out += 't';
        } else {
            // Example: byte 0x1B becomes backslash, x, 1, B, with its high and low nibbles looked
            // up in the table.
            auto byte = static_cast<unsigned char>(c);
            out += 'x';
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        }
    }
}

void broadcast(void (ILog::*write)(const String&), const String& text)
{
    LogSinks* list = sinks().get();
    if (list == nullptr)
        return;
    // Most text has nothing to escape: it goes to the sinks as it is, without a copy.
    const uint32_t end = trailingBreaks(text);
    // Trailing line feeds are left out of the scan, so "done" followed by a line feed counts as
    // clean and is sent unchanged.
    if (firstToEscape(text, end) == end) {
        for (auto& sink : *list)
            ((*sink).*write)(text);
        return;
    }
    const String shown = Logger::escaped(text);
    for (auto& sink : *list)
        ((*sink).*write)(shown);
}

void broadcastLines(void (ILog::*write)(const String&), const String* lines, uint32_t count)
{
    // Unlike escaped, each line is escaped whole, its trailing line feeds included; only the line
    // feeds that join the lines stay raw.
    if (LogSinks* list = sinks().get()) {
        std::string joined;
        for (uint32_t i = 0; i < count; ++i) {
            if (i > 0)
                joined += '\n';
            appendEscaped(joined, lines[i], 0, lines[i].length());
        }
        const String shown(joined);
        for (auto& sink : *list)
            ((*sink).*write)(shown);
    }
}

} // namespace

String Logger::escaped(const String& text)
{
    const uint32_t end = trailingBreaks(text);
    const uint32_t i = firstToEscape(text, end);
    if (i == end)
        return text;
    // The clean prefix is copied as it is, escaping resumes at i, and the trailing line feeds are
    // added back raw.
    std::string out(text.c_str(), i);
    out.reserve(size_t(text.length()) + 16);
    appendEscaped(out, text, i, end);
    out.append(text.length() - end, '\n');
    return String(out);
}

void Logger::info(const String& text)
{
    broadcast(&ILog::info, text);
}

void Logger::warning(const String& text)
{
    broadcast(&ILog::warning, text);
}

void Logger::error(const String& text)
{
    broadcast(&ILog::error, text);
}

void Logger::info(const String* lines, uint32_t count)
{
    broadcastLines(&ILog::info, lines, count);
}

void Logger::error(const String* lines, uint32_t count)
{
    broadcastLines(&ILog::error, lines, count);
}

// Wraps the text in a String and takes the same path, escaping included.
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
