#include "resources/Image.h"

#include "core/Error.h"
#include "core/Log.h"
#include "core/Memory.h"

#include <FreeImage.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <sstream>
#include <string>
#include <utility>

namespace qalder {

static_assert(int(IF_DETECT) == int(FIF_UNKNOWN) && int(IF_JPEG) == int(FIF_JPEG) && int(IF_PNG) == int(FIF_PNG) &&
                  int(IF_TARGA) == int(FIF_TARGA),
              "the engine names FreeImage's format numbers");

namespace imageio {

unsigned read(void* buffer, unsigned size, unsigned count, void* handle)
{
    if (size == 0)
        return 0;
    auto* source = static_cast<ImageStream*>(handle);
    std::streamsize wanted = std::streamsize(uint64_t(size) * count);
    source->stream->read(static_cast<char*>(buffer), wanted);
    std::streamsize got = source->stream->gcount();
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

/// Deflate's limit, the most any of PNG, JPEG and TGA expands its bytes; FreeImage may widen
/// what it decodes up to four times more (2-bit pixels to 8, grey with alpha to BGRA, rows
/// padded to four bytes). A header claiming more pixels than that is lying.
constexpr uint64_t maxExpansion = 1032;
constexpr uint64_t maxWidening = 4;

uint64_t decodedBudget(uint64_t fileSize)
{
    return fileSize * maxExpansion * maxWidening;
}

/// Bytes from the stream's start to its end; 0 when it cannot be measured.
uint64_t streamSize(std::istream& stream)
{
    rewind(stream);
    stream.seekg(0, std::ios::end);
    std::streamoff end = stream.tellg();
    rewind(stream);
    return end > 0 ? uint64_t(end) : 0;
}

/// libpng allocates what a chunk's length claims before it reads the chunk: every chunk up to
/// IEND must fit in the bytes after its header.
const char* checkPngChunks(std::istream& stream, uint64_t size)
{
    uint64_t at = 8;
    while (size >= at && size - at >= 12) {
        unsigned char header[8];
        stream.seekg(std::streamoff(at));
        if (!stream.read(reinterpret_cast<char*>(header), sizeof header))
            return "unreadable PNG chunk";
        uint32_t length = uint32_t(header[0]) << 24 | uint32_t(header[1]) << 16 | uint32_t(header[2]) << 8 | header[3];
        if (length > size - at - 12)
            return "PNG chunk longer than the bytes left";
        at += 12 + uint64_t(length);
        if (std::memcmp(header + 4, "IEND", 4) == 0)
            break;
    }
    rewind(stream);
    return nullptr;
}

/// FreeImage's TGA reader trusts the header: an ID field or colour map past the end, run-length
/// packets past the bitmap and missing pixels make it read and write out of bounds, or free
/// the bitmap it returns. The file is checked here and handed on uncompressed, header, colour
/// map and pixels, with every byte FreeImage will read. Null, or the reason for refusing.
const char* uncompressedTarga(std::istream& stream, uint64_t size, std::string& out)
{
    if (size < 18)
        return "TGA shorter than its header";
    unsigned char header[18];
    if (!stream.read(reinterpret_cast<char*>(header), sizeof header))
        return "unreadable TGA header";
    uint32_t idLength = header[0];
    uint32_t type = header[2];
    uint32_t mapLength = header[5] | uint32_t(header[6]) << 8;
    uint32_t mapBits = header[7];
    uint64_t width = header[12] | uint32_t(header[13]) << 8;
    uint64_t height = header[14] | uint32_t(header[15]) << 8;
    uint32_t depth = header[16];
    bool runLength = type >= 9 && type <= 11;
    if ((type < 1 || type > 3) && !runLength)
        return "TGA of no known image type";
    if (depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32)
        return "TGA of no known depth";
    uint64_t mapBytes = header[1] != 0 ? uint64_t(mapLength) * ((mapBits + 7) / 8) : 0;
    uint64_t pixelsAt = sizeof header + idLength + mapBytes;
    uint64_t pixelSize = (depth + 7) / 8;
    uint64_t pixelBytes = width * height * pixelSize;
    if (pixelsAt > size)
        return "TGA ID field or colour map past the end";
    if (pixelBytes > decodedBudget(size))
        return "TGA claims more pixels than its size holds";

    std::string file(size - pixelsAt, '\0');
    stream.seekg(std::streamoff(sizeof header + idLength));
    std::string map(mapBytes, '\0');
    if (!stream.read(map.data(), std::streamsize(mapBytes)) || !stream.read(file.data(), std::streamsize(file.size())))
        return "unreadable TGA";
    header[0] = 0;
    header[2] = uint8_t(runLength ? type - 8 : type);
    out.reserve(sizeof header + mapBytes + pixelBytes);
    out.assign(reinterpret_cast<const char*>(header), sizeof header);
    out += map;
    if (!runLength) {
        if (file.size() < pixelBytes)
            return "TGA ends before its pixels";
        out.append(file, 0, pixelBytes);
        return nullptr;
    }
    // Packets may run across rows; the pixels past the last row of a final packet are dropped.
    size_t at = 0;
    uint64_t missing = pixelBytes;
    while (missing > 0) {
        if (at >= file.size())
            return "TGA ends before its pixels";
        uint8_t packet = uint8_t(file[at++]);
        uint64_t count = (packet & 0x7Fu) + 1;
        uint64_t taken = std::min(count * pixelSize, missing);
        if (packet & 0x80u) {
            if (file.size() - at < pixelSize)
                return "TGA ends before its pixels";
            for (uint64_t i = 0; i < taken; i += pixelSize)
                out.append(file, at, pixelSize);
            at += pixelSize;
        } else {
            if (file.size() - at < count * pixelSize)
                return "TGA ends before its pixels";
            out.append(file, at, taken);
            at += count * pixelSize;
        }
        missing -= taken;
    }
    return nullptr;
}

/// A header may claim any size, and the decoder would allocate it before reading a pixel:
/// refuse sides that no GL texture takes and more pixels than the file's size can encode.
/// Formats that cannot read the header alone pass.
const char* checkHeader(FREE_IMAGE_FORMAT format, FreeImageIO& io, imageio::ImageStream& source, uint64_t size)
{
    if (!FreeImage_FIFSupportsNoPixels(format))
        return nullptr;
    rewind(*source.stream);
    FIBITMAP* header = FreeImage_LoadFromHandle(format, &io, &source, FIF_LOAD_NOPIXELS);
    if (header == nullptr)
        return "";
    uint64_t width = FreeImage_GetWidth(header);
    uint64_t height = FreeImage_GetHeight(header);
    uint64_t bytes = width * height * FreeImage_GetBPP(header) / 8;
    FreeImage_Unload(header);
    if (width > Image::maxSide || height > Image::maxSide)
        return "side longer than 16384";
    if (bytes > decodedBudget(size))
        return "more pixels than the file's size can hold";
    return nullptr;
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

bool Image::load(std::istream& stream, int format, const String& name)
{
    unload();
    FreeImageIO io = streamIO();
    imageio::ImageStream source{&stream};
    if (format == -1) {
        format = FreeImage_GetFileTypeFromHandle(&io, &source, 0);
        if (format == FIF_UNKNOWN)
            return false;
    }
    uint64_t size = streamSize(stream);
    const char* refusal = nullptr;
    std::istringstream targa;
    if (format == FIF_PNG) {
        refusal = checkPngChunks(stream, size);
    } else if (format == FIF_TARGA) {
        std::string uncompressed;
        refusal = uncompressedTarga(stream, size, uncompressed);
        targa.str(std::move(uncompressed));
        source.stream = &targa;
    }
    if (refusal == nullptr)
        refusal = checkHeader(FREE_IMAGE_FORMAT(format), io, source, size);
    if (refusal != nullptr) {
        // An empty reason: the decoder could not read the header, which says enough itself.
        if (*refusal != '\0')
            Logger::warning(String("Image::load: refused ", name, String(": ", refusal)));
        return false;
    }
    rewind(*source.stream);
    bitmap = FreeImage_LoadFromHandle(FREE_IMAGE_FORMAT(format), &io, &source, 0);
    return bitmap != nullptr;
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
