#include "core/EngineConfig.h"

#include "core/Log.h"

namespace qalder {

namespace {

String valueOrEmpty(const IniFile& file, const char* section, const char* key)
{
    const String* value = file.getValue(section, key);
    return value ? *value : String();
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
    if (iniFile.hasSection("GL4Deferred")) {
        for (const DefaultMaterialKey& entry : defaultMaterialKeys)
            this->*entry.field = valueOrEmpty(iniFile, "GL4Deferred", entry.key);
    }
}

} // namespace qalder
