// Ogg Vorbis sounds through their loader: pages, streams and Vorbis packets from the input.
// A few bytes of Vorbis can decode to gigabytes, so the PCM is capped far below a Sound's 4 GiB.
#include "fuzz/support/FuzzSupport.h"
#include "loaders/sound/OGGLoader.h"
#include "resources/Sound.h"

#include <cstdlib>
#include <sstream>
#include <string>

using namespace qalder;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    OGGLoader ogg(nullptr);
    ogg.pcmLimit = 64u << 20;
    std::istringstream stream(std::string(reinterpret_cast<const char*>(data), size));
    SharedPtr<Sound> sound = dynamicPointerCast<Sound>(ogg.Load(stream, "input.ogg"));
    if (sound && (sound->bitsPerSample != 16 || sound->size > ogg.pcmLimit))
        std::abort();
    return 0;
}
