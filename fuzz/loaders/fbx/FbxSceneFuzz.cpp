// FBX, ASCII and binary files through the FBX scene layer; the dictionary holds the format's keywords.
#include "fuzz/loaders/fbx/SceneFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return qalder::fuzz::fuzzScene(data, size, "input.fbx");
}
