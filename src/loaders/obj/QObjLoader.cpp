#include "loaders/obj/QObjLoader.h"
#include "core/Log.h"
#include "resources/ResourceFile.h"

#include <fstream>

namespace qalder {

namespace {

constexpr uint16_t MainChunk = 0xF00D;
constexpr uint16_t ObjectHeaderChunk = 0xF001;
constexpr uint16_t ModelChunk = 0xF100;
constexpr uint32_t HeaderSize = 6;

} // namespace

bool qObjObjectCR::read(BinaryReader& reader, SharedPtr<Object>& target, uint32_t mainLength)
{
    setReader(&reader);
    object = target;
    // 64 bits: the sum of hostile lengths must not wrap back below the bound. Every step
    // reads a header or seeks forward, so the end of the file ends the walk at the latest.
    const uint64_t bound = mainLength >= HeaderSize ? mainLength - HeaderSize : 0;
    uint64_t walked = 0;
    while (walked < bound) {
        if (!readChunkHeader())
            break;
        walked += getChunkLength();
        if (getChunkId() == ObjectHeaderChunk) {
            uint8_t header[2] = {0, 0};
            reader.readBytes(header, 2);
            if (header[0] != 0)
                return false;
        } else if (getChunkId() == ModelChunk) {
            // The model's sub-chunks follow at once.
        } else if (getChunkLength() >= HeaderSize) {
            reader.seek(getChunkLength() - HeaderSize, 2);
        } else {
            // A length that does not even cover its header: nothing to skip.
        }
    }
    return true;
}

SharedPtr<Object> qObjLoader::load(const String& path)
{
    std::ifstream file;
    if (!openResourceFile(path.view(), file)) {
        Logger::error(String("qObjLoader::load: Failed to open ") + path +
                      ". File could not be found or access denied");
        return SharedPtr<Object>();
    }
    BinaryReader reader(file, 0);
    uint16_t id = 0;
    uint32_t length = 0;
    reader.readUInt16(&id, 1);
    reader.readUInt32(&length, 1);
    if (reader.hasError()) {
        Logger::info(String("qObjLoader: Failed reading chunks from qObj file: ") + path + " " + reader.getError());
        return SharedPtr<Object>();
    }
    if (id != MainChunk || length == 0) {
        Logger::info(String("qObjLoader: ") + path + ": Invalid qObj file!");
        return SharedPtr<Object>();
    }
    qObjObjectCR chunks(pool.get());
    SharedPtr<Object> object;
    if (!chunks.read(reader, object, length))
        Logger::info(String("qObjLoader: ") + path + ": Failed parsing main chunk" + reader.getError());
    return SharedPtr<Object>();
}

} // namespace qalder
