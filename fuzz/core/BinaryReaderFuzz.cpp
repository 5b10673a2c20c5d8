// BinaryReader over a file stream, driven by the input: the file's bytes come first, then
// the reads and seeks to make on it.
#include "core/BinaryReader.h"
#include "fuzz/support/FuzzSupport.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <fstream>
#include <string>

using namespace qalder;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    std::string file = input.ConsumeRandomLengthString(4096);
    String path = fuzz::writeInput("input.bin", reinterpret_cast<const uint8_t*>(file.data()), file.size());
    std::ifstream stream(path.c_str(), std::ios::binary);
    BinaryReader reader(stream, input.ConsumeBool() ? 1 : 0);
    // Room for the longest request of each kind.
    uint32_t buffer[64 + 1];
    while (input.remaining_bytes() > 0) {
        uint32_t count = input.ConsumeIntegralInRange<uint32_t>(0, 64);
        switch (input.ConsumeIntegralInRange(0, 5)) {
        case 0: reader.readBytes(buffer, count * 4); break;
        case 1: reader.readUInt16(buffer, count * 2); break;
        case 2: reader.readUInt32(buffer, count); break;
        case 3: reader.readFloat(buffer, count); break;
        case 4: {
            char* line = reinterpret_cast<char*>(buffer);
            uint32_t taken = reader.readLine(line, count * 4, char(input.ConsumeIntegral<uint8_t>()));
            // Always terminated within the buffer when there is one.
            if (count > 0 && std::char_traits<char>::length(line) >= count * 4)
                std::abort();
            (void)taken;
            stream.clear();
            break;
        }
        default: reader.seek(input.ConsumeIntegral<uint32_t>(), input.ConsumeIntegralInRange(0, 2)); break;
        }
    }
    return 0;
}
