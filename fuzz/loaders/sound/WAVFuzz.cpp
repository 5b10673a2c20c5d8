// WAV sounds through their loader: RIFF header, format chunk and data size from the input.
#include "fuzz/support/FuzzSupport.h"
#include "loaders/sound/WAVLoader.h"
#include "resources/Sound.h"

#include <cstdlib>
#include <sstream>
#include <string>

using namespace qalder;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static WAVLoader loader(nullptr);
    std::istringstream stream(std::string(reinterpret_cast<const char*>(data), size));
    SharedPtr<Sound> sound = dynamicPointerCast<Sound>(loader.Load(stream, "input.wav"));
    // The samples come from the input: never more than it holds.
    if (sound && sound->size > size)
        std::abort();
    return 0;
}
