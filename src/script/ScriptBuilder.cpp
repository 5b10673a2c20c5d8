#include "script/ScriptBuilder.h"

#include "platform/os/FileSystem.h"

#include <angelscript.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

namespace qalder {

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
    if (!absolute && fileName.findFirst(':') == fileName.length()) {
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
    String path(findPath(getAbsolutePath(fileName).view()));

    // Two names reach the same file only through the file system (links, "..", "."), never
    // through letter case: on Linux "A.as" and "a.as" are two files.
    char real[PATH_MAX];
    String key = realpath(path.c_str(), real) ? String(real) : path;
    if (includedScripts_.find(key) < includedScripts_.count())
        return 0;
    includedScripts_.add(key);

    int result = loadScriptSection(path);
    return result < 0 ? result : 1;
}

int ScriptBuilder::loadScriptSection(const String& path)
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
    return processScriptSection(path, 0);
}

int ScriptBuilder::processScriptSection(const String& sectionName, int lineOffset)
{
    excludeConditionalCode();
    Array<String> includes;
    collectIncludes(includes);

    engine_->SetEngineProperty(asEP_COPY_SCRIPT_SECTIONS, true);
    int result = module_->AddScriptSection(sectionName.c_str(), script_.c_str(), script_.length(), lineOffset);
    if (result < 0)
        return result;

    // Include names are relative to the including file.
    uint32_t slash = sectionName.findLast('/');
    uint32_t backslash = sectionName.findLast('\\');
    uint32_t last = slash < sectionName.length() ? slash : backslash;
    if (backslash < sectionName.length() && backslash > last)
        last = backslash;
    String directory = last < sectionName.length() ? sectionName.subString(0, last + 1) : String();
    for (const String& include : includes) {
        bool absolute = include[0] == '/' || include[0] == '\\' || include.findFirst(':') < include.length();
        result = addSectionFromFile(absolute ? include : String(directory, include));
        if (result < 0)
            return result;
    }
    return 0;
}

int ScriptBuilder::buildModule()
{
    if (module_ == nullptr)
        return -1;
    return module_->Build();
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
                else
                    pos = excludeCode(pos);
            }
        } else if (tokenIs(pos, size, "endif") && nested > 0) {
            --nested;
            pos += size;
            blank(start, pos - start);
        }
    }
}

uint32_t ScriptBuilder::excludeCode(uint32_t pos)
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
                break;
        } else {
            blank(pos, size);
            pos += size;
        }
    }
    return pos;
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
            currentNamespace_ =
                separator < currentNamespace_.length() ? currentNamespace_.subString(0, separator) : String();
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
