#include "resources/Image.h"

#include "core/Error.h"
#include "core/Memory.h"

#include <FreeImage.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace qalder {

namespace imageio {

unsigned read(void* buffer, unsigned size, unsigned count, void* handle)
{
    if (size == 0)
        return 0;
    auto* source = static_cast<ImageStream*>(handle);
    std::streamsize wanted = std::streamsize(uint64_t(size) * count);
    source->stream->read(static_cast<char*>(buffer), wanted);
    std::streamsize got = source->stream->gcount();
    if (got < wanted)
        source->shortRead = true;
    return unsigned(uint64_t(got) / size);
}

unsigned write(void* /*buffer*/, unsigned /*size*/, unsigned /*count*/, void* /*handle*/)
{
    reportError(1, "Trying to write read-only stream!");
    return 0;
}

int seek(void* handle, long offset, int origin)
{
    std::istream* stream = static_cast<ImageStream*>(handle)->stream;
    std::ios::seekdir direction;
    switch (origin) {
    case SEEK_SET: direction = std::ios::beg; break;
    case SEEK_CUR: direction = std::ios::cur; break;
    case SEEK_END: direction = std::ios::end; break;
    default: reportError(1, "Unknown seek direction!"); return -1;
    }
    // A read past the end sets the fail bit with end-of-file: both go, or no decoder could
    // seek back after reading to the end (a read error stays).
    stream->clear(stream->rdstate() & std::ios::badbit);
    stream->seekg(offset, direction);
    return stream->good() ? 0 : -1;
}

long tell(void* handle)
{
    return long(static_cast<ImageStream*>(handle)->stream->tellg());
}

} // namespace imageio

namespace {

FreeImageIO streamIO()
{
    FreeImageIO io;
    io.read_proc = &imageio::read;
    io.write_proc = &imageio::write;
    io.seek_proc = &imageio::seek;
    io.tell_proc = &imageio::tell;
    return io;
}

void rewind(std::istream& stream)
{
    stream.clear();
    stream.seekg(0, std::ios::beg);
}

/// A header may claim any size, and the decoder would allocate it before reading a pixel:
/// refuse sides that no GL texture takes. Formats that cannot read the header alone pass.
bool headerFits(FREE_IMAGE_FORMAT format, FreeImageIO& io, imageio::ImageStream& source)
{
    if (!FreeImage_FIFSupportsNoPixels(format))
        return true;
    rewind(*source.stream);
    FIBITMAP* header = FreeImage_LoadFromHandle(format, &io, &source, FIF_LOAD_NOPIXELS);
    if (header == nullptr)
        return false;
    bool fits = FreeImage_GetWidth(header) <= Image::maxSide && FreeImage_GetHeight(header) <= Image::maxSide;
    FreeImage_Unload(header);
    return fits;
}

} // namespace

SharedPtr<Image> Image::create()
{
    return makeAdopted<Image>();
}

void Image::unload()
{
    if (bitmap)
        FreeImage_Unload(bitmap);
    bitmap = nullptr;
}

bool Image::load(std::istream& stream, int format)
{
    unload();
    FreeImageIO io = streamIO();
    imageio::ImageStream source{&stream};
    if (format == -1) {
        format = FreeImage_GetFileTypeFromHandle(&io, &source, 0);
        if (format == FIF_UNKNOWN)
            return false;
    }
    if (!headerFits(FREE_IMAGE_FORMAT(format), io, source))
        return false;
    rewind(stream);
    source.shortRead = false;
    bitmap = FreeImage_LoadFromHandle(FREE_IMAGE_FORMAT(format), &io, &source, 0);
    // FreeImage's TGA reader asks for exactly what the file must hold and zero-fills what
    // does not come: a short read is a cut file, not an image.
    if (format == FIF_TARGA && source.shortRead)
        unload();
    return bitmap != nullptr;
}

uint32_t Image::getGLFormat() const
{
    switch (getBitsPerPixel()) {
    case 8: return 0x1909;  // GL_LUMINANCE
    case 16: return 0x190A; // GL_LUMINANCE_ALPHA
    case 24: return 0x80E0; // GL_BGR
    case 32: return 0x80E1; // GL_BGRA
    default: return 0;
    }
}

void Image::enlargeCanvas(uint32_t width, uint32_t height)
{
    if (bitmap == nullptr || width > uint32_t(INT32_MAX) || height > uint32_t(INT32_MAX))
        return;
    uint32_t w = getWidth();
    uint32_t h = getHeight();
    // Blue, green, red, alpha: transparent magenta.
    RGBQUAD fill = {255, 0, 255, 0};
    FIBITMAP* enlarged = FreeImage_EnlargeCanvas(bitmap, 0, int(height) - int(h), int(width) - int(w), 0, &fill, 0);
    if (enlarged == nullptr || enlarged == bitmap)
        return;
    FreeImage_Unload(bitmap);
    bitmap = enlarged;

    uint32_t pitch = getPitch();
    uint32_t bytes = getBitsPerPixel() / 8;
    uint8_t* bits = getBits();
    auto pixel = [&](uint32_t row, uint32_t column) { return bits + size_t(row) * pitch + size_t(column) * bytes; };

    // Copy the old top row up and the old right column across.
    if (height > h && h > 0)
        std::memcpy(pixel(h, 0), pixel(h - 1, 0), size_t(std::min(w, width)) * bytes);
    if (width > w && w > 0) {
        for (uint32_t row = 0; row < std::min(h, height); ++row)
            std::memcpy(pixel(row, w), pixel(row, w - 1), bytes);
    }
    // The new corner: the average of its left and lower neighbours.
    if (height > h && width > w && h > 0 && w > 0) {
        uint8_t* corner = pixel(h, w);
        const uint8_t* left = pixel(h, w - 1);
        const uint8_t* below = pixel(h - 1, w);
        for (uint32_t i = 0; i < bytes; ++i)
            corner[i] = uint8_t((unsigned(left[i]) + unsigned(below[i])) >> 1);
    }
}

uint32_t Image::getWidth() const
{
    return bitmap ? FreeImage_GetWidth(bitmap) : 0;
}

uint32_t Image::getHeight() const
{
    return bitmap ? FreeImage_GetHeight(bitmap) : 0;
}

uint32_t Image::getBitsPerPixel() const
{
    return bitmap ? FreeImage_GetBPP(bitmap) : 0;
}

uint32_t Image::getPitch() const
{
    return bitmap ? FreeImage_GetPitch(bitmap) : 0;
}

uint8_t* Image::getBits() const
{
    return bitmap ? FreeImage_GetBits(bitmap) : nullptr;
}

} // namespace qalder
