/*
 * Raises the script exception that refuses use of an object whose own call is running script code.
 */
#include "script/OwnCall.h"

#include "script/ScriptApiFrame.h"

#include <angelscript.h>

#include <string>

namespace qalder {

void CallMark::refuse(asITypeInfo* type)
{
    const char* name = type->GetEngine()->GetTypeDeclaration(type->GetTypeId());
    // Without a declaration, the bare type name is used.
    const std::string text = std::string("Cannot use ") + (name ? name : type->GetName()) +
                             " while one of its own calls runs script code";
    ScriptApi::setScriptException(text.c_str());
}

} // namespace qalder
