#include "core/EngineConfig.h"

#include "core/Log.h"

#include <cstdio>
#include <cstdlib>

namespace qalder {

namespace {

String valueOrEmpty(const IniFile& file, const char* section, const char* key)
{
    const String* value = file.getValue(section, key);
    return value ? *value : String();
}

// A number from `least` (0: any positive number) up to `largest` from the key, else the fallback
// with a warning; an absent key gives the fallback silently.
double numberOr(const IniFile& file, const char* key, double least, double largest, double fallback)
{
    const String* value = file.getValue("Importer", key);
    if (value == nullptr)
        return fallback;
    char* end = nullptr;
    const double number = std::strtod(value->c_str(), &end);
    while (end != nullptr && (*end == ' ' || *end == '\t'))
        ++end;
    const bool inRange = (least > 0 ? number >= least : number > 0) && number <= largest;
    if (end == value->c_str() || *end != '\0' || !inRange) {
        char text[200];
        if (least > 0)
            std::snprintf(text, sizeof text, "%s in section Importer is no number from %.15g to %.15g: using %.15g",
                          key, least, largest, fallback);
        else
            std::snprintf(text, sizeof text, "%s in section Importer is no positive number up to %.15g: using %.15g",
                          key, largest, fallback);
        Logger::warning(text);
        return fallback;
    }
    return number;
}

} // namespace

void EngineConfig::load(const String& path)
{
    Logger::info("Checking for and Loading Config.ini!");
    if (iniFile.load(path)) {
        Logger::info("Successfully loaded config file");
    } else {
        Logger::warning("Failed to load config! Oh well, you better have some sensible settings in your script!");
        Logger::warning(String("IniFile loader said: ", iniFile.getError()));
    }

    // What a bad file gave before its bad line is still used.
    if (iniFile.hasSection("General"))
        MainScript = valueOrEmpty(iniFile, "General", "MainScript");
    // The fallback lies outside the game folder: say so, or a typo in the file goes unnoticed.
    if (MainScript.isEmpty())
        Logger::warning(String("No MainScript in section General of ", path, ": using ", DefaultMainScript));
    if (iniFile.hasSection("Importer")) {
        // Whole MiB, and a wait of at most a day: both end up in 32 or 64 bits. Less than the
        // importer takes to start would bound nothing: it would import under what it already
        // holds.
        ImporterAddressSpaceMiB = static_cast<uint64_t>(numberOr(iniFile, "AddressSpaceMiB",
                                                                 double(LeastImportAddressSpaceMiB), 1 << 30,
                                                                 double(DefaultImportAddressSpaceMiB)));
        ImporterTimeLimitSeconds = numberOr(iniFile, "TimeLimitSeconds", 0, 86400, DefaultImportTimeLimitSeconds);
        ImporterModelMemoryMiB = static_cast<uint64_t>(
            numberOr(iniFile, "ModelMemoryMiB", 1, 1 << 30, double(DefaultModelMemoryMiB)));
    }
    if (iniFile.hasSection("GL4Deferred")) {
        for (const DefaultMaterialKey& entry : defaultMaterialKeys)
            this->*entry.field = valueOrEmpty(iniFile, "GL4Deferred", entry.key);
    }
}

} // namespace qalder
