#pragma once

#include <cstdint>
#include <cstdio>

#include "script/AngelScriptFwd.h"

namespace qalder {

class String;

/// A binary file that scripts open for reading, writing or appending ("File"), with typed
/// reads and writes in either byte order. Counted by script handles; the last release closes
/// the file. Failures are return values only: nothing is raised or logged. Script thread.
class ScriptFile
{
public:
    ScriptFile() = default;
    ScriptFile(const ScriptFile&) = delete;
    ScriptFile& operator=(const ScriptFile&) = delete;

    void addRef();
    void release();

    /// Mode "r", "w" (create or empty) or "a" (append), nothing else; the name is found as
    /// the platform layer finds script files. Only regular files open. 0, or -1 on failure.
    int open(const String& name, const String& mode);
    /// 0, or -1 when no file is open.
    int close();
    /// Size in bytes, -1 without a file; the position does not change.
    int64_t getSize() const;
    /// Whether a read has hit the end (true without a file).
    bool isEndOfFile() const;
    int64_t getPos() const;
    /// From the start; 0, or -1 on failure.
    int setPos(int64_t position);
    /// From the current position; 0, or -1 on failure.
    int movePos(int64_t delta);

    /// Up to count bytes, fewer at the end of the file; a new String for an auto-handle.
    String* readString(uint32_t count);
    /// Up to and including the next line feed; a new String for an auto-handle.
    String* readLine();
    /// byteCount bytes (at most 8) in the file's byte order, sign-extended; 0 on failure.
    int64_t readInt(uint32_t byteCount);
    uint64_t readUInt(uint32_t byteCount);
    float readFloat();
    double readDouble();

    /// Bytes written, -1 without a file.
    int writeString(const String& text);
    /// The byteCount (at most 8) low bytes in the file's byte order; 1 on success, else 0.
    int writeInt(int64_t value, uint32_t byteCount);
    int writeUInt(uint64_t value, uint32_t byteCount);
    int writeFloat(float value);
    int writeDouble(double value);

    /// Byte order of multi-byte values: true for big-endian. A script property.
    bool mostSignificantByteFirst = false;

private:
    ~ScriptFile();

    bool readBytes(uint8_t* bytes, uint32_t count);
    uint64_t readValue(uint32_t byteCount);
    int writeValue(uint64_t value, uint32_t byteCount);

    int references_ = 1;
    FILE* file_ = nullptr;
};

/// Registers "File".
void registerScriptFile(asIScriptEngine* engine);

} // namespace qalder
