// ScriptBuilder's module build: follows a script's includes from file to file, adds each as a
// section and compiles the module.
#include "script/ScriptBuilder.h"

#include "platform/os/FileSystem.h"

#include <angelscript.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

#include <functional>
#include <utility>
#include <vector>

#include <pthread.h>
#include <sys/stat.h>

namespace qalder {

namespace {

/// Longer chains of files including one another are refused; the main script is level 0.
constexpr uint32_t MaxIncludeDepth = 64;

/// The compiler recurses once per level of nesting in the script (about 3 KiB a level): its
/// stack lets hostile nesting run out of memory for the module before it runs out of stack.
constexpr size_t CompilerStackSize = size_t(256) * 1024 * 1024;

void* runCompilerJob(void* job)
{
    (*static_cast<std::function<void()>*>(job))();
    // The script library keeps bookkeeping per thread that used it, freed only from that thread.
    asThreadCleanup();
    return nullptr;
}

/// Runs the job on a thread of its own with the compiler's stack and waits for it; false when
/// no such thread can be made. The caller's thread only blocks: it may be a pool fiber, but it
/// holds no script context binding here, and it comes back on the same thread.
bool runOnCompilerStack(std::function<void()> job)
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    pthread_t thread;
    bool started = pthread_attr_setstacksize(&attributes, CompilerStackSize) == 0 &&
                   pthread_create(&thread, &attributes, &runCompilerJob, &job) == 0;
    pthread_attr_destroy(&attributes);
    if (started)
        pthread_join(thread, nullptr);
    return started;
}

/// The directory part of a path, with its separator; empty when there is none.
String directoryOf(const String& path)
{
    uint32_t slash = path.findLast('/');
    uint32_t backslash = path.findLast('\\');
    uint32_t last = slash < path.length() ? slash : backslash;
    if (backslash < path.length() && backslash > last)
        last = backslash;
    return last < path.length() ? path.subString(0, last + 1) : String();
}

} // namespace

int ScriptBuilder::startNewModule(asIScriptEngine* engine, const char* moduleName)
{
    engine_ = engine;
    module_ = nullptr;
    if (engine == nullptr)
        return -1;
    module_ = engine->GetModule(moduleName, asGM_ALWAYS_CREATE);
    if (module_ == nullptr)
        return -1;
    includedScripts_.clear();
    currentClass_ = "";
    currentNamespace_ = "";
    return 0;
}

String ScriptBuilder::getAbsolutePath(const String& fileName)
{
    String path = fileName;
    bool absolute = !fileName.isEmpty() && (fileName[0] == '/' || fileName[0] == '\\');
    // A ':' makes no name absolute here: "c:/a.as" is a relative name on Linux.
    if (!absolute) {
        String directory(currentDirectory());
        if (!directory.isEmpty())
            path = String(directory, "/", fileName);
    }
    path.replaceAll('\\', '/');

    for (uint32_t at = path.findFirst("/./"); at < path.length(); at = path.findFirst("/./"))
        path = String(path.subString(0, at), path.subString(at + 2));

    // "dir/../" goes with the directory before it; a "/../" with nothing before it stays.
    for (uint32_t at = path.findFirst("/../"); at < path.length(); at = path.findFirst("/../")) {
        if (at == 0)
            break;
        uint32_t previous = path.findLast('/', at - 1);
        if (previous >= path.length())
            break;
        path = String(path.subString(0, previous), path.subString(at + 3));
    }
    return path;
}

int ScriptBuilder::addSectionFromFile(const String& fileName)
{
    if (module_ == nullptr)
        return -1;

    // Depth first without recursion: a hostile chain of includes costs heap, not stack.
    struct Taken
    {
        String path;
        uint32_t includer;
        uint32_t depth;
    };
    std::vector<Taken> taken;
    std::vector<std::pair<String, uint32_t>> pending{{fileName, String::npos}};
    while (!pending.empty()) {
        auto [name, includer] = std::move(pending.back());
        pending.pop_back();
        String path(findPath(getAbsolutePath(name).view()));
        uint32_t depth = includer == String::npos ? 0 : taken[includer].depth + 1;
        if (depth > MaxIncludeDepth) {
            String chain(path);
            for (uint32_t at = includer; at != String::npos; at = taken[at].includer)
                chain = String(taken[at].path, " -> ", chain);
            String limit;
            limit.fromUint(MaxIncludeDepth);
            String message("Includes are nested more than ", limit, String(" levels deep: ", chain));
            engine_->WriteMessage(path.c_str(), 0, 0, asMSGTYPE_ERROR, message.c_str());
            return -1;
        }

        // Two names reach the same file only through the file system (links, "..", "."),
        // never through letter case: on Linux "A.as" and "a.as" are two files.
        char real[PATH_MAX];
        String key = realpath(path.c_str(), real) ? String(real) : path;
        if (includedScripts_.find(key) < includedScripts_.count()) {
            if (includer == String::npos)
                return 0;
            continue;
        }
        includedScripts_.add(key);

        Array<String> includes;
        int result = loadScriptSection(path, includes);
        if (result < 0)
            return result;
        taken.push_back({path, includer, depth});
        // Include names are relative to the including file; pushed last first, so that they
        // are taken up in the order written.
        String directory = directoryOf(path);
        auto at = static_cast<uint32_t>(taken.size() - 1);
        for (uint32_t i = includes.count(); i-- != 0;) {
            const String& include = includes[i];
            bool absolute = include[0] == '/' || include[0] == '\\';
            pending.emplace_back(absolute ? include : String(directory, include), at);
        }
    }
    return 1;
}

int ScriptBuilder::loadScriptSection(const String& path, Array<String>& includes)
{
    // Only regular files: opening a FIFO would block, and a directory has no size to read.
    struct stat info;
    FILE* file = nullptr;
    if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        file = std::fopen(path.c_str(), "rb");
    if (file != nullptr && (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode))) {
        std::fclose(file);
        file = nullptr;
    }
    if (file == nullptr) {
        String message("Failed to open script file '", path, "'");
        engine_->WriteMessage(path.c_str(), 0, 0, asMSGTYPE_ERROR, message.c_str());
        return -1;
    }

    bool loaded = info.st_size >= 0 && static_cast<unsigned long long>(info.st_size) < UINT32_MAX;
    auto size = static_cast<uint32_t>(loaded ? info.st_size : 0);
    script_ = "";
    if (loaded && size > 0)
        loaded = script_.setLength(size) && std::fread(script_.getData(), 1, size, file) == size;
    std::fclose(file);
    if (!loaded) {
        String message("Failed to load script file '", path, "'");
        engine_->WriteMessage(path.c_str(), 0, 0, asMSGTYPE_ERROR, message.c_str());
        return -1;
    }
    return processScriptSection(path, 0, includes);
}

int ScriptBuilder::buildModule(asIScriptContext* context)
{
    if (module_ == nullptr)
        return -1;
    // Global initialisers run here, on the caller's thread (and context): only compiling
    // needs the large stack, and a script that runs must stay where it can be stopped.
    asPWORD initGlobals = engine_->GetEngineProperty(asEP_INIT_GLOBAL_VARS_AFTER_BUILD);
    engine_->SetEngineProperty(asEP_INIT_GLOBAL_VARS_AFTER_BUILD, 0);
    int result = asERROR;
    bool compiled = runOnCompilerStack([this, &result]() { result = module_->Build(); });
    engine_->SetEngineProperty(asEP_INIT_GLOBAL_VARS_AFTER_BUILD, initGlobals);
    if (!compiled) {
        engine_->WriteMessage(module_->GetName(), 0, 0, asMSGTYPE_ERROR, "Couldn't start the script compiler's thread");
        return asERROR;
    }
    if (result >= 0 && initGlobals)
        result = module_->ResetGlobalVars(context);
    return result;
}

} // namespace qalder
