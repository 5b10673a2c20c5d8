/*
 * Checks, before a registration reaches the script engine, that a declaration's return type can be
 * served by the way the native function returns; TypeBinder and registerFunction refuse the
 * pairing whenever returnMismatch gives a reason.
 */
#include "script/ScriptBinder.h"

#include <cstring>
#include <string_view>

namespace qalder {

namespace ScriptApi {

namespace Binding {

namespace {

bool isNameCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

/// The text before the function's name: "const Vector3& " of "const Vector3& get_position()".
std::string_view returnTypeOf(const char* declaration)
{
    // Only the first '(' counts, so parameter types never reach the result.
    const char* open = std::strchr(declaration, '(');
    if (open == nullptr)
        return {};
    const char* end = open;
    while (end > declaration && end[-1] == ' ')
        --end;
    while (end > declaration && isNameCharacter(end[-1]))
        --end;
    return std::string_view(declaration, static_cast<size_t>(end - declaration));
}

} // namespace

const char* returnMismatch(const char* declaration, Returns native)
{
    std::string_view type = returnTypeOf(declaration);
    // Trims the space left before the name, so "void " compares equal to "void".
    while (!type.empty() && type.back() == ' ')
        type.remove_suffix(1);
    bool reference = type.find('&') != std::string_view::npos;
    bool handle = type.find('@') != std::string_view::npos;
    // A result the declaration drops is never read.
    if (type == "void")
        return nullptr;
    if (native == Returns::Nothing)
        return "the native function returns nothing";
    if (reference && native == Returns::Value)
        return "the native function returns no reference";
    // Example: "Vector3 get_force() const" with a native returning const Vector3& ends here, while
    // "Entity@ f()" with a reference passes because it holds '@'.
    if (!reference && !handle && native == Returns::Reference)
        return "the native function returns a reference: bind a by-value adapter";
    return nullptr;
}

} // namespace Binding

} // namespace ScriptApi

} // namespace qalder
