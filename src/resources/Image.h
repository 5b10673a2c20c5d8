#pragma once

#include "core/RefBase.h"
#include "core/SharedPtr.h"
#include "core/String.h"

#include <cstdint>
#include <istream>

struct FIBITMAP;

namespace qalder {

/// The image formats the engine decodes, by FreeImage's numbers for them (Image::load).
enum ImageFormat : int
{
    /// Found from the data.
    IF_DETECT = -1,
    IF_JPEG = 2,
    IF_PNG = 13,
    IF_TARGA = 17,
};

/// Holds one decoded FreeImage bitmap (BGR(A), bottom row first), or none. Shared through
/// SharedPtr in a separate reference block (make one with create()); the last reference
/// unloads the bitmap.
class Image : public qBase
{
public:
    Image() = default;
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    ~Image() override { unload(); }

    /// An empty holder in engine storage with its own reference block.
    static SharedPtr<Image> create();

    void unload();
    /// Longest side load() accepts.
    static constexpr uint32_t maxSide = 16384;

    /// Decodes the stream with a FreeImage format code; -1 detects the format first. False,
    /// with no bitmap and no message, when the data cannot be identified or decoded. False
    /// after a warning naming `name` when the data would be unsafe to decode: a side longer
    /// than maxSide, more pixels than the file's size can encode, a PNG chunk longer than the
    /// bytes left, a TGA whose fields or pixels run past its end.
    bool load(std::istream& stream, int format, const String& name = String());
    /// Grows (or cuts) the canvas to width x height, filling new pixels with transparent
    /// magenta and copying the old border into the first new row and column, so linear
    /// filtering at the edge never blends in the fill. Unchanged when FreeImage fails.
    void enlargeCanvas(uint32_t width, uint32_t height);

    /// 0 without a bitmap.
    uint32_t getWidth() const;
    uint32_t getHeight() const;
    uint32_t getBitsPerPixel() const;
    /// Bytes per row, padding included.
    uint32_t getPitch() const;
    /// Row 0 is the bottom row; null without a bitmap.
    uint8_t* getBits() const;

    FIBITMAP* bitmap = nullptr;
};

/// FreeImage's stream callbacks over an engine input stream; the handle is an ImageStream.
/// Origins are FreeImage's: 0 from the start, 1 from the current position, 2 from the end.
namespace imageio {
struct ImageStream
{
    std::istream* stream;
};

/// Whole elements read; 0 for an element size of 0.
unsigned read(void* buffer, unsigned size, unsigned count, void* handle);
/// Fatal "Trying to write read-only stream!".
unsigned write(void* buffer, unsigned size, unsigned count, void* handle);
/// Clears end-of-file and the fail bit a read past the end set, then seeks. 0 when the stream
/// is good afterwards, -1 otherwise; fatal "Unknown seek direction!" on any other origin.
int seek(void* handle, long offset, int origin);
long tell(void* handle);
} // namespace imageio

} // namespace qalder
