#pragma once

#include "core/Array.h"
#include "core/String.h"
#include "script/AngelScriptFwd.h"

namespace qalder {

/// Turns a script file and everything it includes into sections of one module. Before the
/// compiler sees a file it follows "#include" directives relative to the including file,
/// leaves out "#if" blocks and blanks "[metadata]", always replacing what it removes by
/// spaces so that compiler messages carry the file's own rows and columns.
/// Owned by the script host; game job only.
class ScriptBuilder
{
public:
    /// Discards any module of that name and starts it anew. 0, or -1 without engine or module.
    int startNewModule(asIScriptEngine* engine, const char* moduleName);
    /// 1 when the file was added, 0 when this module already holds it, negative on error
    /// (reported through the engine's message callback). Includes nested more than 64 levels
    /// deep are an error that names the chain.
    int addSectionFromFile(const String& fileName);
    /// Compiles on a thread with a large stack (deeply nested scripts), then, when the engine
    /// initialises globals after a build, initialises them here on `context` (null: one the
    /// engine provides). Negative when the build or an initialiser failed.
    int buildModule(asIScriptContext* context = nullptr);
    asIScriptModule* getModule() const { return module_; }

    /// The absolute form of a file name: relative names are taken from the working directory,
    /// '\' becomes '/', "/./" and "dir/../" collapse.
    static String getAbsolutePath(const String& fileName);

private:
    /// Adds the file's section and lists the names it includes.
    int loadScriptSection(const String& path, Array<String>& includes);
    int processScriptSection(const String& sectionName, int lineOffset, Array<String>& includes);
    void excludeConditionalCode();
    /// Blanks from pos to after the matching "#endif" and moves pos there; false when the
    /// section ends first.
    bool excludeCode(uint32_t& pos);
    void collectIncludes(Array<String>& includes);
    uint32_t blankMetadata(uint32_t pos);
    uint32_t skipStatement(uint32_t pos);
    uint32_t skipToAfterOpeningBrace(uint32_t pos);
    uint32_t skipCommentsAndWhitespace(uint32_t pos);
    bool isDefined(const String& word) const;

    /// Overwrites [pos, pos + count) with spaces, keeping line breaks.
    void blank(uint32_t pos, uint32_t count);
    /// The class of the token at pos and its length (at least 1 before the end).
    int token(uint32_t pos, uint32_t& length) const;
    bool tokenIs(uint32_t pos, uint32_t length, const char* text) const;

    asIScriptEngine* engine_ = nullptr;
    asIScriptModule* module_ = nullptr;
    /// The section being pre-processed, edited in place.
    String script_;
    /// Real paths of the files added to this module (exact comparison: Linux names differ by case).
    Array<String> includedScripts_;
    /// Words that keep "#if" blocks; nothing defines any.
    Array<String> definedWords_;
    /// Offset of the first "#if" whose block runs to the end of the section; npos if none.
    uint32_t unterminatedIf_ = String::npos;
    String currentClass_;
    String currentNamespace_;
};

} // namespace qalder
