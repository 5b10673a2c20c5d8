// Script source through the builder's preprocessing (#include, #if, metadata), with files it
// may include beside it; the module is not compiled.
#include "fuzz/support/FuzzSupport.h"
#include "script/ScriptBuilder.h"

#include <angelscript.h>

using namespace qalder;

namespace {

asIScriptEngine* makeEngine()
{
    fuzz::writeFixture("a.as", "int a() { return 1; }\n");
    fuzz::writeFixture("lib/b.as", "#include \"../a.as\"\n#if X\nint b;\n#endif\n");
    asIScriptEngine* engine = asCreateScriptEngine();
    // Messages go nowhere: only the builder's own handling is under test.
    return engine;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static asIScriptEngine* engine = makeEngine();
    String path = fuzz::writeInput("main.as", data, size);
    ScriptBuilder builder;
    if (builder.startNewModule(engine, "fuzz") >= 0)
        builder.addSectionFromFile(path);
    engine->DiscardModule("fuzz");
    return 0;
}
