// The engine's ini reader (config.ini) on a file of the input's bytes.
#include "core/IniFile.h"
#include "fuzz/support/FuzzSupport.h"

using namespace qalder;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    IniFile ini;
    if (ini.load(fuzz::writeInput("config.ini", data, size)))
        ini.getValue("Qalder", "Script");
    return 0;
}
