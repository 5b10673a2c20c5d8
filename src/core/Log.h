#pragma once

#include "core/RefBase.h"

#include <cstdint>

namespace qalder {

class String;

/// A log sink. Called from every thread.
class ILog : public qBase
{
public:
    virtual void info(const String& text) = 0;
    virtual void warning(const String& text) = 0;
    virtual void error(const String& text) = 0;
};

/// Prints to standard output: "%s\n", "WARNING - %s\n", "ERROR - %s\n".
class ConsoleLog : public ILog
{
public:
    ConsoleLog() = default;
    ConsoleLog(const ConsoleLog&) = delete;
    ConsoleLog& operator=(const ConsoleLog&) = delete;

    void info(const String& text) override;
    void warning(const String& text) override;
    void error(const String& text) override;
};

/// Writes "HH:MM:SS: " lines to a file truncated when opened, each line written through at once.
/// Only a regular file is opened, never through a symbolic link: a link or a FIFO planted under
/// the name must not truncate another file or stall start-up. Lines to a file that could not
/// be opened are dropped.
class LogFile : public ILog
{
public:
    explicit LogFile(const char* fileName);
    ~LogFile() override;
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    void info(const String& text) override;
    void warning(const String& text) override;
    void error(const String& text) override;

private:
    void writeLine(const String& text, const char* prefix);

    int fd_ = -1;
    // The lock lives in Log.cpp, so that <mutex> stays out of every file that logs.
    struct Guard;
    Guard* guard_;
};

/// The process-wide log: broadcasts to every sink in order. The sinks are fixed before main
/// and read without a lock; after the exit-time destructor nothing is written.
/// Control characters reach the sinks escaped (see escaped), so that text from outside, such
/// as a peer's name that a game echoes, cannot start a log line of its own. A message of
/// several lines passes them as lines.
class Logger
{
public:
    static void info(const String& text);
    static void warning(const String& text);
    static void error(const String& text);
    static void info(const char* text);
    static void warning(const char* text);
    static void error(const char* text);
    /// One message of count lines: each escaped on its own, joined by line feeds.
    static void info(const String* lines, uint32_t count);
    static void error(const String* lines, uint32_t count);

    /// The text as the sinks get it: a line feed, carriage return and tab as "\n", "\r" and
    /// "\t", every other control character as "\xHH"; the line feeds that end the text stay.
    static String escaped(const String& text);

    /// Builds the sinks: "Qalder.log", then the console; only the console, with a warning, when
    /// "Qalder.log" cannot be opened as a regular file. Called once, by the globals.
    static void create();
    /// Releases the sinks; later messages go nowhere.
    static void destroy();
};

} // namespace qalder
