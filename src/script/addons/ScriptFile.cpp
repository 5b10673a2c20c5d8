/*
 * Exposes a C stdio stream to scripts as the reference-counted "File" type, always in binary mode.
 * open() gates which paths may be opened, and every other method works on the stream it leaves in
 * file_, returning a failure value while none is open. Integer, float and double reads and writes
 * go through readValue() and writeValue(), which lay out up to eight bytes in the order set by
 * mostSignificantByteFirst. The floating-point forms move the IEEE bits through those same
 * helpers, so they follow that byte order as well. registerScriptFile() binds each method under
 * its script declaration.
 */
#include "script/addons/ScriptFile.h"

#include "core/String.h"
#include "platform/os/FileSystem.h"
#include "script/ScriptApiFrame.h"
#include "script/ScriptBinder.h"

#include <angelscript.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace qalder {

namespace {

// Big reads grow the text in steps of this size, so a huge count costs only what the file holds.
constexpr uint32_t ReadChunk = 1u << 20;

// Both readInt/readUInt and writeInt/writeUInt pass their count through here, so the 8-byte
// buffers in readValue and writeValue are never overrun; a count of 12 becomes 8.
uint32_t clampByteCount(uint32_t byteCount)
{
    return byteCount > 8 ? 8 : byteCount;
}

} // namespace

ScriptFile::~ScriptFile()
{
    if (file_)
        std::fclose(file_);
}

void ScriptFile::addRef()
{
    asAtomicInc(references_);
}

void ScriptFile::release()
{
    // The object deletes itself on the last release, and the destructor closes any open stream.
    if (asAtomicDec(references_) == 0)
        delete this;
}

int ScriptFile::open(const String& name, const String& mode)
{
    // An open file is closed first, so a failed open still leaves no file open.
    if (file_)
        close();
    const char* openMode = nullptr;
    if (mode == "r")
        openMode = "rb";
    else if (mode == "w")
        openMode = "wb";
    else if (mode == "a")
        openMode = "ab";
    if (openMode == nullptr)
        return -1;

    // Opening a directory or a device would "succeed" and then misbehave (a pipe may even
    // block the game): only regular files, or new ones, are opened.
    String path(findPath(name.view()));
    PathKind kind = pathKind(path.view());
    if (path.isEmpty() || (kind != PathKind::File && kind != PathKind::Missing))
        return -1;
    // The "b" modes keep the C library from translating line ends, so positions and sizes are byte
    // counts.
    FILE* file = std::fopen(path.c_str(), openMode);
    if (file == nullptr)
        return -1;
    struct stat status;
    // The check is repeated on the opened stream itself, because the path may name something else
    // by the time fopen runs.
    if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode)) {
        std::fclose(file);
        return -1;
    }
    file_ = file;
    return 0;
}

int ScriptFile::close()
{
    if (file_ == nullptr)
        return -1;
    std::fclose(file_);
    file_ = nullptr;
    return 0;
}

int64_t ScriptFile::getSize() const
{
    if (file_ == nullptr)
        return -1;
    // Size is found by seeking to the end and reading the position there, then seeking back to
    // where the stream was.
    off_t position = ftello(file_);
    if (position < 0 || fseeko(file_, 0, SEEK_END) != 0)
        return -1;
    off_t size = ftello(file_);
    fseeko(file_, position, SEEK_SET);
    return size;
}

bool ScriptFile::isEndOfFile() const
{
    return file_ == nullptr || std::feof(file_) != 0;
}

int64_t ScriptFile::getPos() const
{
    return file_ ? static_cast<int64_t>(ftello(file_)) : -1;
}

int ScriptFile::setPos(int64_t position)
{
    return file_ && fseeko(file_, static_cast<off_t>(position), SEEK_SET) == 0 ? 0 : -1;
}

int ScriptFile::movePos(int64_t delta)
{
    return file_ && fseeko(file_, static_cast<off_t>(delta), SEEK_CUR) == 0 ? 0 : -1;
}

String* ScriptFile::readString(uint32_t count)
{
    // Even without an open file the script gets a String, just an empty one.
    auto* text = new String;
    if (text == nullptr || file_ == nullptr)
        return text;
    // A String holds at most 4294967294 bytes.
    count = std::min(count, String::npos - 1);
    // Reserve what the file still holds, not what was asked for: counts come from scripts
    // and file contents, and may be anything.
    int64_t remaining = getSize() - getPos();
    // With 3 MiB asked and 100 bytes left, this reserves 101; the loop then asks for a 1 MiB
    // chunk, gets 100 and stops.
    if (remaining > 0)
        text->setCapacity(static_cast<uint32_t>(std::min<int64_t>(count, remaining)) + 1);
    uint32_t total = 0;
    while (total < count) {
        uint32_t want = std::min(count - total, ReadChunk);
        uint32_t needed = total + want + 1;
        // When a chunk does not fit, capacity at least doubles (capped at String::npos), so large
        // reads cost a bounded number of reallocations.
        if (text->capacity() < needed) {
            uint64_t doubled = std::min<uint64_t>(uint64_t(text->capacity()) * 2, String::npos);
            if (!text->setCapacity(std::max<uint32_t>(needed, static_cast<uint32_t>(doubled))))
                break;
        }
        // The length is raised before reading so the chunk's bytes lie inside the string, and it
        // is cut back to what was read at the end.
        text->setLength(total + want);
        size_t got = std::fread(text->getData() + total, 1, want, file_);
        total += static_cast<uint32_t>(got);
        if (got < want)
            break;
    }
    text->setLength(total);
    return text;
}

String* ScriptFile::readLine()
{
    auto* text = new String;
    if (text == nullptr || file_ == nullptr)
        return text;
    // fgets fills at most 255 bytes plus a terminator, so long lines are gathered over several
    // passes.
    char buffer[256];
    for (;;) {
        off_t before = ftello(file_);
        if (std::fgets(buffer, sizeof buffer, file_) == nullptr)
            break;
        // The stream position counts the bytes taken, zero bytes included, where strlen
        // would stop at the first one.
        off_t after = ftello(file_);
        size_t piece = before >= 0 && after > before ? static_cast<size_t>(after - before) : std::strlen(buffer);
        // The capping keeps a seek by someone else or an odd position from copying past the 255
        // bytes fgets could have filled.
        piece = std::min(piece, sizeof buffer - 1);
        if (piece == 0)
            break;
        uint32_t length = text->length();
        if (!text->setLength(length + static_cast<uint32_t>(piece)))
            break;
        std::memcpy(text->getData() + length, buffer, piece);
        // Another pass is needed only when the buffer came back full and without a line feed, that
        // is, when the line is longer than 255 bytes.
        if (piece < sizeof buffer - 1 || buffer[piece - 1] == '\n')
            break;
    }
    return text;
}

bool ScriptFile::readBytes(uint8_t* bytes, uint32_t count)
{
    return file_ && std::fread(bytes, 1, count, file_) == count;
}

uint64_t ScriptFile::readValue(uint32_t byteCount)
{
    uint8_t bytes[8];
    if (byteCount == 0 || !readBytes(bytes, byteCount))
        return 0;
    // Bytes 0x12 0x34 give 0x1234 when big-endian; little-endian reads them from the back and
    // gives 0x3412.
    uint64_t value = 0;
    for (uint32_t i = 0; i < byteCount; ++i) {
        uint32_t index = mostSignificantByteFirst ? i : byteCount - 1 - i;
        value = (value << 8) | bytes[index];
    }
    return value;
}

int64_t ScriptFile::readInt(uint32_t byteCount)
{
    byteCount = clampByteCount(byteCount);
    uint64_t value = readValue(byteCount);
    // Sign extension copies the top bit of the read width upward: two bytes 0xFFFE have bit 15
    // set, so the value becomes -2. At 8 bytes the cast already carries the sign.
    if (byteCount > 0 && byteCount < 8 && (value >> (byteCount * 8 - 1)) & 1)
        value |= ~uint64_t(0) << (byteCount * 8);
    return static_cast<int64_t>(value);
}

uint64_t ScriptFile::readUInt(uint32_t byteCount)
{
    return readValue(clampByteCount(byteCount));
}

float ScriptFile::readFloat()
{
    // The float's bits are read as a 4-byte integer in the file's byte order, then reinterpreted.
    auto bits = static_cast<uint32_t>(readValue(4));
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

double ScriptFile::readDouble()
{
    uint64_t bits = readValue(8);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

int ScriptFile::writeString(const String& text)
{
    if (file_ == nullptr)
        return -1;
    // The count written may fall short of the length when the write fails partway.
    return static_cast<int>(std::fwrite(text.c_str(), 1, text.length(), file_));
}

int ScriptFile::writeValue(uint64_t value, uint32_t byteCount)
{
    if (file_ == nullptr || byteCount == 0)
        return 0;
    uint8_t bytes[8];
    for (uint32_t i = 0; i < byteCount; ++i) {
        // Little-endian puts the low byte first: 0x1234 in two bytes is written as 0x34 0x12.
        uint32_t shift = mostSignificantByteFirst ? byteCount - 1 - i : i;
        bytes[i] = static_cast<uint8_t>(value >> (shift * 8));
    }
    return std::fwrite(bytes, 1, byteCount, file_) == byteCount ? 1 : 0;
}

int ScriptFile::writeInt(int64_t value, uint32_t byteCount)
{
    return writeValue(static_cast<uint64_t>(value), clampByteCount(byteCount));
}

int ScriptFile::writeUInt(uint64_t value, uint32_t byteCount)
{
    return writeValue(value, clampByteCount(byteCount));
}

int ScriptFile::writeFloat(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return writeValue(bits, 4);
}

int ScriptFile::writeDouble(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return writeValue(bits, 8);
}

void registerScriptFile(asIScriptEngine* engine)
{
    const ScriptApi::TypeBinder r = ScriptApi::declareSelfCountedType<ScriptFile>(engine, "File");
    r.method("int open(const String &in, const String &in)", &ScriptFile::open);
    r.method("int close()", &ScriptFile::close);
    // Sizes and positions are 64-bit: files above 2 GiB are read and written like any other.
    r.method("int64 getSize() const", &ScriptFile::getSize);
    r.method("bool isEndOfFile() const", &ScriptFile::isEndOfFile);
    r.method("String@+ readString(uint)", &ScriptFile::readString);
    r.method("String@+ readLine()", &ScriptFile::readLine);
    r.method("int64 readInt(uint)", &ScriptFile::readInt);
    r.method("uint64 readUInt(uint)", &ScriptFile::readUInt);
    r.method("float readFloat()", &ScriptFile::readFloat);
    r.method("double readDouble()", &ScriptFile::readDouble);
    r.method("int writeString(const String &in)", &ScriptFile::writeString);
    r.method("int writeInt(int64, uint)", &ScriptFile::writeInt);
    r.method("int writeUInt(uint64, uint)", &ScriptFile::writeUInt);
    r.method("int writeFloat(float)", &ScriptFile::writeFloat);
    r.method("int writeDouble(double)", &ScriptFile::writeDouble);
    r.method("int64 getPos() const", &ScriptFile::getPos);
    r.method("int setPos(int64)", &ScriptFile::setPos);
    r.method("int movePos(int64)", &ScriptFile::movePos);
    r.property<&ScriptFile::mostSignificantByteFirst>("bool mostSignificantByteFirst");
}

} // namespace qalder
