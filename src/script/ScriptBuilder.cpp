#include "script/ScriptBuilder.h"

#include "platform/os/FileSystem.h"

#include <angelscript.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

int ScriptBuilder::processScriptSection(const String& sectionName, int lineOffset, Array<String>& includes)
{
    unterminatedIf_ = String::npos;
    excludeConditionalCode();
    if (unterminatedIf_ != String::npos) {
        int row = 1;
        int column = 1;
        for (uint32_t i = 0; i < unterminatedIf_; ++i) {
            column = script_[i] == '\n' ? 1 : column + 1;
            row += script_[i] == '\n' ? 1 : 0;
        }
        engine_->WriteMessage(sectionName.c_str(), row + lineOffset, column, asMSGTYPE_WARNING,
                              "#if without #endif: the rest of the file is left out");
    }
    collectIncludes(includes);

    engine_->SetEngineProperty(asEP_COPY_SCRIPT_SECTIONS, true);
    int result = module_->AddScriptSection(sectionName.c_str(), script_.c_str(), script_.length(), lineOffset);
    return result < 0 ? result : 0;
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

// Conditional code: "#if WORD" ... "#endif". Nothing defines a word, so every block goes.
void ScriptBuilder::excludeConditionalCode()
{
    uint32_t length = script_.length();
    int nested = 0;
    uint32_t pos = 0;
    while (pos < length) {
        uint32_t size = 0;
        int kind = token(pos, size);
        if (kind != asTC_UNKNOWN || script_[pos] != '#' || pos + 1 >= length) {
            pos += size;
            continue;
        }
        uint32_t start = pos++;
        token(pos, size);
        if (tokenIs(pos, size, "if")) {
            pos += size;
            kind = token(pos, size);
            if (kind == asTC_WHITESPACE) {
                pos += size;
                kind = token(pos, size);
            }
            if (kind == asTC_IDENTIFIER) {
                String word(script_.getData() + pos, size);
                pos += size;
                blank(start, pos - start);
                if (isDefined(word))
                    ++nested;
                else if (!excludeCode(pos) && unterminatedIf_ == String::npos)
                    unterminatedIf_ = start;
            }
        } else if (tokenIs(pos, size, "endif") && nested > 0) {
            --nested;
            pos += size;
            blank(start, pos - start);
        }
    }
}

bool ScriptBuilder::excludeCode(uint32_t& pos)
{
    uint32_t length = script_.length();
    int nested = 0;
    while (pos < length) {
        uint32_t size = 0;
        int kind = token(pos, size);
        if (kind == asTC_UNKNOWN && script_[pos] == '#') {
            blank(pos, 1);
            ++pos;
            token(pos, size);
            bool opens = tokenIs(pos, size, "if");
            bool closes = tokenIs(pos, size, "endif");
            blank(pos, size);
            pos += size;
            if (opens)
                ++nested;
            else if (closes && nested-- == 0)
                return true;
        } else {
            blank(pos, size);
            pos += size;
        }
    }
    return false;
}

// Metadata and includes, recognised at the top level and directly inside class and
// namespace bodies; statements and function bodies are skipped whole.
void ScriptBuilder::collectIncludes(Array<String>& includes)
{
    uint32_t length = script_.length();
    uint32_t pos = 0;
    while (pos < length) {
        uint32_t size = 0;
        int kind = token(pos, size);
        if (kind == asTC_COMMENT || kind == asTC_WHITESPACE) {
            pos += size;
            continue;
        }

        if (currentClass_.isEmpty() && tokenIs(pos, size, "class")) {
            pos = skipCommentsAndWhitespace(pos + size);
            if (pos < length && token(pos, size) == asTC_IDENTIFIER) {
                currentClass_ = String(script_.getData() + pos, size);
                pos = skipToAfterOpeningBrace(pos + size);
            }
            continue;
        }
        if (!currentClass_.isEmpty() && tokenIs(pos, size, "}")) {
            currentClass_ = "";
            pos += size;
            continue;
        }
        if (tokenIs(pos, size, "namespace")) {
            pos = skipCommentsAndWhitespace(pos + size);
            if (pos < length && token(pos, size) == asTC_IDENTIFIER) {
                String name(script_.getData() + pos, size);
                currentNamespace_ = currentNamespace_.isEmpty() ? name : String(currentNamespace_, "::", name);
                pos = skipToAfterOpeningBrace(pos + size);
            }
            continue;
        }
        if (!currentNamespace_.isEmpty() && tokenIs(pos, size, "}")) {
            uint32_t separator = currentNamespace_.findLast("::");
            currentNamespace_ = separator < currentNamespace_.length() ? currentNamespace_.subString(0, separator)
                                                                       : String();
            pos += size;
            continue;
        }
        if (tokenIs(pos, size, "[")) {
            pos = blankMetadata(pos);
            continue;
        }
        if (kind == asTC_UNKNOWN && script_[pos] == '#') {
            uint32_t start = pos++;
            if (pos < length && token(pos, size) == asTC_IDENTIFIER && tokenIs(pos, size, "include")) {
                pos += size;
                if (pos < length && token(pos, size) == asTC_WHITESPACE)
                    pos += size;
                if (pos < length && token(pos, size) == asTC_VALUE && size > 2 &&
                    (script_[pos] == '"' || script_[pos] == '\'')) {
                    includes.add(String(script_.getData() + pos + 1, size - 2));
                    pos += size;
                    blank(start, pos - start);
                }
            }
            continue;
        }
        pos = skipStatement(pos);
    }
}

uint32_t ScriptBuilder::blankMetadata(uint32_t pos)
{
    uint32_t length = script_.length();
    blank(pos, 1);
    ++pos;
    int level = 1;
    while (pos < length) {
        uint32_t size = 0;
        int kind = token(pos, size);
        if (tokenIs(pos, size, "["))
            ++level;
        bool closes = tokenIs(pos, size, "]") && --level == 0;
        if (kind != asTC_WHITESPACE)
            blank(pos, size);
        pos += size;
        if (closes)
            break;
    }
    return pos;
}

uint32_t ScriptBuilder::skipStatement(uint32_t pos)
{
    uint32_t length = script_.length();
    while (pos < length) {
        uint32_t size = 0;
        token(pos, size);
        bool semicolon = tokenIs(pos, size, ";");
        bool brace = tokenIs(pos, size, "{");
        pos += size;
        if (semicolon)
            return pos;
        if (brace) {
            int level = 1;
            while (pos < length && level > 0) {
                token(pos, size);
                if (tokenIs(pos, size, "{"))
                    ++level;
                else if (tokenIs(pos, size, "}"))
                    --level;
                pos += size;
            }
            return pos;
        }
    }
    return pos;
}

uint32_t ScriptBuilder::skipToAfterOpeningBrace(uint32_t pos)
{
    uint32_t length = script_.length();
    while (pos < length) {
        uint32_t size = 0;
        token(pos, size);
        bool brace = tokenIs(pos, size, "{");
        pos += size;
        if (brace)
            break;
    }
    return pos;
}

uint32_t ScriptBuilder::skipCommentsAndWhitespace(uint32_t pos)
{
    uint32_t length = script_.length();
    while (pos < length) {
        uint32_t size = 0;
        int kind = token(pos, size);
        if (kind != asTC_COMMENT && kind != asTC_WHITESPACE)
            break;
        pos += size;
    }
    return pos;
}

bool ScriptBuilder::isDefined(const String& word) const
{
    for (const String& defined : definedWords_) {
        if (defined == word)
            return true;
    }
    return false;
}

void ScriptBuilder::blank(uint32_t pos, uint32_t count)
{
    uint32_t end = pos + count < script_.length() ? pos + count : script_.length();
    for (uint32_t i = pos; i < end; ++i) {
        if (script_[i] != '\n')
            script_[i] = ' ';
    }
}

int ScriptBuilder::token(uint32_t pos, uint32_t& length) const
{
    length = 0;
    if (pos >= script_.length())
        return asTC_UNKNOWN;
    asUINT size = 0;
    int kind = engine_->ParseToken(script_.getData() + pos, script_.length() - pos, &size);
    // The scans advance by the token; never stall on a zero-length one.
    length = size > 0 ? size : 1;
    if (pos + length > script_.length())
        length = script_.length() - pos;
    return kind;
}

bool ScriptBuilder::tokenIs(uint32_t pos, uint32_t length, const char* text) const
{
    return std::strlen(text) == length && std::memcmp(script_.getData() + pos, text, length) == 0;
}

} // namespace qalder
