#include "scriptapi/ScriptApi.h"
#include "scriptapi/ScriptApiFrame.h"

// The application object that "void main(Control@)" receives. Its members (timers, scenes,
// the renderer, quit, input, the stepped event, the script engine) join this area with the
// Control bindings; for now scripts can take and hold the handle.

void declareControlTypes(asIScriptEngine* engine)
{
    ScriptApi::declareRefType(engine, "Control");
}

void registerControlMembers(asIScriptEngine* engine)
{
    ScriptApi::registerRefCounting(engine, "Control");
}
