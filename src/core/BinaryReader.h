#pragma once

#include "core/String.h"

#include <cstdint>
#include <istream>

namespace qalder {

/// Reads bytes and fixed-width values from an input stream it does not own, converting byte
/// order. The first failed read sets a sticky error: later reads return false without
/// touching the stream or the buffer, so a loader may read a whole record and test once.
/// Belongs to the loader that made it.
class BinaryReader
{
public:
    /// fileByteOrder: 0 little-endian (every engine format), 1 big-endian.
    BinaryReader(std::istream& stream, uint8_t fileByteOrder);

    /// count bytes into buffer.
    bool readBytes(void* buffer, uint32_t count);
    /// count 16-bit values in the file's byte order into buffer.
    bool readUInt16(void* buffer, uint32_t count);
    /// count 32-bit values in the file's byte order into buffer.
    bool readUInt32(void* buffer, uint32_t count);
    /// count floats, read as 32-bit words in the file's byte order.
    bool readFloat(void* buffer, uint32_t count) { return readUInt32(buffer, count); }

    /// One line of at most maximum - 1 characters up to the delimiter, which is consumed and
    /// not stored; always NUL-terminated when maximum > 0. Returns the characters taken from
    /// the stream, the delimiter included. A longer line puts the stream into its fail state.
    /// Leaves the error flag alone: text readers check the stream themselves.
    uint32_t readLine(char* buffer, uint32_t maximum, char delimiter = '\n');
    uint32_t readRaw(char* buffer, uint32_t maximum, char delimiter = '\n')
    {
        return readLine(buffer, maximum, delimiter);
    }

    /// origin 0 from the beginning, 1 from the end, 2 from the current position; the offset
    /// always moves forward from the origin. Fatal on any other origin.
    bool seek(uint32_t offset, int origin);

    bool hasError() const { return error_; }
    String getError() const { return errorText_; }
    std::istream& stream() const { return *stream_; }

private:
    /// Reads size bytes and checks the stream.
    bool readChecked(void* buffer, size_t size);
    bool fail(const char* text);

    std::istream* stream_;
    uint8_t fileByteOrder_;
    uint8_t machineByteOrder_;
    bool error_ = false;
    String errorText_{"No Error"};
};

} // namespace qalder
