#pragma once

#include "core/RefBase.h"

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
    void info(const String& text) override;
    void warning(const String& text) override;
    void error(const String& text) override;
};

/// Writes "HH:MM:SS: " lines to a file truncated when opened, flushing each line.
class LogFile : public ILog
{
public:
    explicit LogFile(const char* fileName);
    ~LogFile() override;
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    void info(const String& text) override;
    void warning(const String& text) override;
    void error(const String& text) override;

private:
    void writeLine(const String& text, const char* prefix);

    // The stream and its lock live in Log.cpp, so that <fstream> stays out of every file that logs.
    struct Output;
    Output* output_;
};

/// The process-wide log: broadcasts to every sink in order. The sinks are fixed before main
/// and read without a lock; after the exit-time destructor nothing is written.
class Logger
{
public:
    static void info(const String& text);
    static void warning(const String& text);
    static void error(const String& text);
    static void info(const char* text);
    static void warning(const char* text);
    static void error(const char* text);

    /// Builds the sinks: "Qalder.log", then the console. Called once, by the globals.
    static void create();
    /// Releases the sinks; later messages go nowhere.
    static void destroy();
};

} // namespace qalder
