#include "loaders/sound/WAVLoader.h"

#include "core/BinaryReader.h"
#include "core/Log.h"
#include "core/Memory.h"
#include "resources/Sound.h"

#include <cstring>
#include <istream>

namespace qalder {

namespace {

bool isTag(const char (&tag)[4], const char* expected)
{
    return std::memcmp(tag, expected, 4) == 0;
}

/// The bytes between the stream's position and its end; -1 when the stream cannot tell.
int64_t bytesLeft(std::istream& stream)
{
    const std::istream::pos_type here = stream.tellg();
    if (here == std::istream::pos_type(-1))
        return -1;
    stream.seekg(0, std::ios::end);
    const std::istream::pos_type end = stream.tellg();
    stream.seekg(here);
    if (end == std::istream::pos_type(-1) || !stream)
        return -1;
    return int64_t(end - here);
}

/// The warning of a failed step: the plain text when the reader saw no error, else the
/// prefix with the reader's error text.
SharedPtr<Resource> fail(const BinaryReader& reader, const char* plain, const char* prefix)
{
    if (reader.hasError())
        Logger::warning(String(prefix, reader.getError().c_str()));
    else
        Logger::warning(plain);
    return SharedPtr<Resource>();
}

} // namespace

bool WAVLoader::readFormat(BinaryReader& reader, WAVFormat& format)
{
    bool good = reader.readBytes(format.id, 4);
    good = reader.readUInt32(&format.size, 1) && good;
    good = reader.readUInt16(&format.audioFormat, 1) && good;
    good = reader.readUInt16(&format.channels, 1) && good;
    good = reader.readUInt32(&format.sampleRate, 1) && good;
    good = reader.readUInt32(&format.byteRate, 1) && good;
    good = reader.readUInt16(&format.blockAlign, 1) && good;
    good = reader.readUInt16(&format.bitsPerSample, 1) && good;
    return good && isTag(format.id, "fmt ");
}

SharedPtr<Resource> WAVLoader::Load(std::istream& stream, const String& id)
{
    BinaryReader reader(stream, 0);

    char riff[4] = {};
    uint32_t riffSize = 0;
    char wave[4] = {};
    bool good = reader.readBytes(riff, 4);
    good = reader.readUInt32(&riffSize, 1) && good;
    good = reader.readBytes(wave, 4) && good;
    if (!good || !isTag(riff, "RIFF"))
        return fail(reader, "Invalid RIFF header", "Error reading RIFF header: ");
    if (!isTag(wave, "WAVE")) {
        Logger::warning("RIFF, but not WAVE");
        return SharedPtr<Resource>();
    }

    WAVFormat format;
    if (!readFormat(reader, format))
        return fail(reader, "Invalid format header", "Error reading format header: ");
    if (format.audioFormat != 1) {
        Logger::warning("WAVE, but not PCM. This parser only supports PCM");
        return SharedPtr<Resource>();
    }
    // Any channel count and sample width loads as it stands: what the sound device cannot play is
    // refused when the sound is first played.
    char dataTag[4] = {};
    uint32_t dataSize = 0;
    good = reader.readBytes(dataTag, 4);
    good = reader.readUInt32(&dataSize, 1) && good;
    if (!good || !isTag(dataTag, "data"))
        return fail(reader, "Invalid data", "Error reading wave data: ");
    // The size comes from the file: never allocate more than the file can still deliver.
    const int64_t left = bytesLeft(stream);
    if (left >= 0 && int64_t(dataSize) > left) {
        Logger::warning("Error reading wave data: Read beyond End of File");
        return SharedPtr<Resource>();
    }
    void* data = memAlloc(dataSize == 0 ? 1 : dataSize);
    if (data == nullptr) {
        Logger::warning("Invalid data");
        return SharedPtr<Resource>();
    }
    if (!reader.readBytes(data, dataSize)) {
        memFree(data);
        return fail(reader, "Invalid data", "Error reading wave data: ");
    }
    return SharedPtr<Resource>(
        new Sound(id, format.channels, int(format.sampleRate), format.bitsPerSample, data, dataSize));
}

} // namespace qalder
