#include "tests/support/DefaultMaterials.h"

#include "core/IniFile.h"

namespace qalder::test {

std::string defaultAssetFolder()
{
    return std::string(QALDER_SOURCE_DIR) + "/demo";
}

namespace {

/// The shipped name of the key made absolute; empty when the file has none.
String absoluteName(const IniFile& file, const char* key)
{
    const String* name = file.getValue("GL4Deferred", key);
    if (name == nullptr || name->isEmpty())
        return String();
    return String(String(defaultAssetFolder().c_str()), "/", *name);
}

void loadShippedConfig(IniFile& file)
{
    file.load(String((defaultAssetFolder() + "/config.ini").c_str()));
}

} // namespace

void useDefaultMaterials(EngineConfig& config)
{
    IniFile file;
    loadShippedConfig(file);
    for (const DefaultMaterialKey& entry : defaultMaterialKeys)
        config.*entry.field = absoluteName(file, entry.key);
}

std::string defaultMaterialsSection()
{
    IniFile file;
    loadShippedConfig(file);
    std::string section = "[GL4Deferred]\n";
    for (const DefaultMaterialKey& entry : defaultMaterialKeys) {
        // An empty value is no valid line for the reader.
        const String name = absoluteName(file, entry.key);
        if (!name.isEmpty())
            section += std::string(entry.key) + "=" + name.c_str() + "\n";
    }
    return section;
}

ShippedDefaultMaterials::ShippedDefaultMaterials(EngineConfig& config) : config_(config)
{
    for (const DefaultMaterialKey& key : defaultMaterialKeys)
        saved_.push_back(config_.*key.field);
    useDefaultMaterials(config_);
}

ShippedDefaultMaterials::~ShippedDefaultMaterials()
{
    for (size_t i = 0; i < saved_.size(); ++i)
        config_.*defaultMaterialKeys[i].field = saved_[i];
}

} // namespace qalder::test
