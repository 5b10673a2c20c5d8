/*
 * Builds test inputs for model loading: reads a stored malformed scene from the source tree, or
 * writes a game script that loads named models and echoes each outcome.
 */
#include "tests/support/ModelGames.h"

#include "tests/support/TempDir.h"

namespace qalder::test {

std::string malformedScene(const std::string& name)
{
    // The path rests on QALDER_SOURCE_DIR, fixed at build time, so the file is found whatever the
    // working directory.
    return readFile(std::string(QALDER_SOURCE_DIR) + "/tests/loaders/fbx/scene/malformed/" + name);
}

std::string loadingModels(const std::vector<std::string>& names)
{
    // Each name becomes one call inside main, spliced verbatim between quotes: {"a.fbx"} gives `
    // load("a.fbx"); c.quit(); }`.
    std::string script = "ResourcePool pool;\n"
                         "void load(const String &in name) { echo(name + (pool.getModel(name) is null ? \": none\" : "
                         "\": a model\")); }\nvoid main(Control@ c) {";
    for (const std::string& name : names)
        script += " load(\"" + name + "\");";
    return script + " c.quit(); }\n";
}

} // namespace qalder::test
