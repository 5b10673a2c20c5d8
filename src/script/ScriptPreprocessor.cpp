// ScriptBuilder's preprocessor: drops "#if" blocks, blanks metadata and collects "#include"
// names in a section before it goes to the module.
#include "script/ScriptBuilder.h"

#include <angelscript.h>

#include <cstring>

namespace qalder {

// Expects script_ to hold the whole section text. Conditional blocks are dropped first, so an
// "#include" or metadata inside a dropped block is already blanked when collectIncludes runs. A
// negative AddScriptSection result is passed on; any other result becomes 0.
int ScriptBuilder::processScriptSection(const String& sectionName, int lineOffset, Array<String>& includes)
{
    unterminatedIf_ = String::npos;
    excludeConditionalCode();
    if (unterminatedIf_ != String::npos) {
        // Row and column of the open "#if", both counted from 1. For "ab\ncd#if X" the '#' is at
        // offset 5: 'a' and 'b' bring the column to 3, the newline gives row 2 and column 1, 'c'
        // and 'd' give column 3, so the warning points at row 2, column 3.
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

    // With this property the engine keeps its own copy of the text, so script_ can be overwritten
    // for the next file once AddScriptSection returns.
    engine_->SetEngineProperty(asEP_COPY_SCRIPT_SECTIONS, true);
    int result = module_->AddScriptSection(sectionName.c_str(), script_.c_str(), script_.length(), lineOffset);
    return result < 0 ? result : 0;
}

// Conditional code: "#if WORD" ... "#endif". Nothing defines a word, so every block goes.
void ScriptBuilder::excludeConditionalCode()
{
    // ParseToken returns a '#' as an unknown token. Only a '#' directly followed by "if", optional
    // whitespace and an identifier starts a block. A "#if" with no identifier after it, and an
    // "#endif" with no kept block open, are left for the compiler. Only the first block that runs
    // off the end is recorded.
    uint32_t length = script_.length();
    int nested = 0;
    uint32_t pos = 0;
    while (pos < length) {
        uint32_t size = 0;
        int kind = token(pos, size);
        // A '#' as the last character can start no directive and is stepped over.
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
                // The directive line is blanked whether or not the word is defined; for an
                // undefined word excludeCode then blanks the body through its matching "#endif".
                blank(start, pos - start);
                if (isDefined(word))
                    ++nested;
                else if (!excludeCode(pos) && unterminatedIf_ == String::npos)
                    unterminatedIf_ = start;
            }
        } else if (tokenIs(pos, size, "endif") && nested > 0) {
            // Closes a block kept by a defined word; its "#endif" is blanked like the opening
            // line.
            --nested;
            pos += size;
            blank(start, pos - start);
        }
    }
}

// Blanks every token, directives included. Inner "#if"s raise the count so their "#endif"s do not
// end the block: in "#if A .. #if B .. #endif .. #endif" the inner "#if" makes nested 1, the first
// "#endif" brings it to 0, and the second, met at 0, returns true with pos after it. "#ifdef" is
// blanked but not counted, since tokenIs needs the exact word.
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
    // The section ended inside the block: everything after the directive is now spaces.
    return false;
}

// Metadata and includes, recognised at the top level and directly inside class and
// namespace bodies; statements and function bodies are skipped whole.
void ScriptBuilder::collectIncludes(Array<String>& includes)
{
    // Anything that is not a class or namespace opening, a closing '}', metadata or a '#' is taken
    // as a statement and skipped to its ';' or over its whole brace block, so braces inside
    // function bodies never reach the class and namespace checks below.
    uint32_t length = script_.length();
    uint32_t pos = 0;
    while (pos < length) {
        uint32_t size = 0;
        int kind = token(pos, size);
        if (kind == asTC_COMMENT || kind == asTC_WHITESPACE) {
            pos += size;
            continue;
        }

        // The class name is kept so that the next '}' seen here closes it; skipToAfterOpeningBrace
        // also steps over a base list such as ": Base".
        if (currentClass_.isEmpty() && tokenIs(pos, size, "class")) {
            pos = skipCommentsAndWhitespace(pos + size);
            if (pos < length && token(pos, size) == asTC_IDENTIFIER) {
                currentClass_ = String(script_.getData() + pos, size);
                pos = skipToAfterOpeningBrace(pos + size);
            }
            continue;
        }
        // Member bodies were skipped whole by skipStatement, so the first '}' met while in a class
        // is the class's own.
        if (!currentClass_.isEmpty() && tokenIs(pos, size, "}")) {
            currentClass_ = "";
            pos += size;
            continue;
        }
        if (tokenIs(pos, size, "namespace")) {
            pos = skipCommentsAndWhitespace(pos + size);
            if (pos < length && token(pos, size) == asTC_IDENTIFIER) {
                String name(script_.getData() + pos, size);
                // Nested namespaces are kept as one path: "a" then "b" gives "a::b".
                currentNamespace_ = currentNamespace_.isEmpty() ? name : String(currentNamespace_, "::", name);
                pos = skipToAfterOpeningBrace(pos + size);
            }
            continue;
        }
        if (!currentNamespace_.isEmpty() && tokenIs(pos, size, "}")) {
            // Leaving a namespace drops its last name: "a::b" has its last "::" at 1 and becomes
            // "a"; in "a" none is found, the < length check fails and the path becomes empty.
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
        // Only "#include" with no space after the '#' and a quoted name of at least one character
        // counts; the quotes are stripped, so the 9-character token "\"util.as\"" gives "util.as".
        // Any other '#' is stepped over and scanning goes on after it.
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
                    // The directive is blanked so the compiler never meets it; resolving the name
                    // is left to the caller.
                    blank(start, pos - start);
                }
            }
            continue;
        }
        pos = skipStatement(pos);
    }
}

// Blanks from an opening '[' through its matching ']', counting nested brackets: in "[a[1]]" the
// level runs 1, 2, 1, 0 and the scan stops after the last ']'. Whitespace tokens are left as they
// are. Returns the position after the ']', or the text length if it never closes.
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

// Returns the position after the first ';' or after the '}' that closes the first '{', whichever
// comes first, so a function ends at its closing brace. Braces inside strings and comments are
// parts of single tokens and are not counted.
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

// Returns the position after the next '{', or the text length when there is none.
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

// The end is clamped to the text length, so a count running past the end stops there. Line breaks
// stay, so every later character keeps its row and column in compiler messages.
void ScriptBuilder::blank(uint32_t pos, uint32_t count)
{
    uint32_t end = pos + count < script_.length() ? pos + count : script_.length();
    for (uint32_t i = pos; i < end; ++i) {
        if (script_[i] != '\n')
            script_[i] = ' ';
    }
}

// At or past the end it returns asTC_UNKNOWN with length 0; otherwise the length is at least 1 and
// never runs past the text.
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
    // The lengths must match, so "if" does not match the token "ifdef".
    return std::strlen(text) == length && std::memcmp(script_.getData() + pos, text, length) == 0;
}

} // namespace qalder
