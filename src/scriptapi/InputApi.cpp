/*
 * Publishes input to AngelScript: a qKeyCode enum built from a table of SDL2 keycodes, a
 * qMouseCode enum, the key and mouse queries on Input, the event objects Input hands out, and free
 * functions for the mouse cursor. declareInputTypes registers the enums, declares the event types
 * and defines one callback funcdef per event kind. registerInputMembers must run after it, because
 * its declarations name those types and funcdefs. Each event type is tied to its callback funcdef
 * by registerEventOperators, and Input's accessors return the events by reference.
 */
#include "app/Input.h"
#include "script/ASDelegate.h"
#include "script/ScriptApiFrame.h"
#include "scriptapi/ScriptApi.h"

#include <SDL_keycode.h>
#include <angelscript.h>

#include <cstdint>

namespace qalder {

// Keyboard, mouse and window events, the key and button state, and the mouse cursor.

using ScriptRegistrar::enumType;
using ScriptRegistrar::enumValue;
using ScriptRegistrar::funcdef;

namespace {

// One row of the key table: the name the script sees and the SDL keycode registered under that
// name.
struct KeyCodeName
{
    // Used verbatim as a qKeyCode value name, so every row needs a distinct AngelScript
    // identifier.
    const char* name;
    // Kept as SDL_Keycode and converted to int only at registration. SDL2 defines the type as a
    // signed 32-bit integer, so the conversion keeps every value.
    SDL_Keycode value;
};

// Every key of SDL2 in SDL's order: QK_x has the value of SDLK_x.
const KeyCodeName keyCodes[] = {
    {"QK_UNKNOWN", SDLK_UNKNOWN},
    {"QK_RETURN", SDLK_RETURN},
    {"QK_ESCAPE", SDLK_ESCAPE},
    {"QK_BACKSPACE", SDLK_BACKSPACE},
    {"QK_TAB", SDLK_TAB},
    {"QK_SPACE", SDLK_SPACE},
    {"QK_EXCLAIM", SDLK_EXCLAIM},
    {"QK_QUOTEDBL", SDLK_QUOTEDBL},
    {"QK_HASH", SDLK_HASH},
    {"QK_PERCENT", SDLK_PERCENT},
    {"QK_DOLLAR", SDLK_DOLLAR},
    {"QK_AMPERSAND", SDLK_AMPERSAND},
    {"QK_QUOTE", SDLK_QUOTE},
    {"QK_LEFTPAREN", SDLK_LEFTPAREN},
    {"QK_RIGHTPAREN", SDLK_RIGHTPAREN},
    {"QK_ASTERISK", SDLK_ASTERISK},
    {"QK_PLUS", SDLK_PLUS},
    {"QK_COMMA", SDLK_COMMA},
    {"QK_MINUS", SDLK_MINUS},
    {"QK_PERIOD", SDLK_PERIOD},
    {"QK_SLASH", SDLK_SLASH},
    {"QK_0", SDLK_0},
    {"QK_1", SDLK_1},
    {"QK_2", SDLK_2},
    {"QK_3", SDLK_3},
    {"QK_4", SDLK_4},
    {"QK_5", SDLK_5},
    {"QK_6", SDLK_6},
    {"QK_7", SDLK_7},
    {"QK_8", SDLK_8},
    {"QK_9", SDLK_9},
    {"QK_COLON", SDLK_COLON},
    {"QK_SEMICOLON", SDLK_SEMICOLON},
    {"QK_LESS", SDLK_LESS},
    {"QK_EQUALS", SDLK_EQUALS},
    {"QK_GREATER", SDLK_GREATER},
    {"QK_QUESTION", SDLK_QUESTION},
    {"QK_AT", SDLK_AT},
    {"QK_LEFTBRACKET", SDLK_LEFTBRACKET},
    {"QK_BACKSLASH", SDLK_BACKSLASH},
    {"QK_RIGHTBRACKET", SDLK_RIGHTBRACKET},
    {"QK_CARET", SDLK_CARET},
    {"QK_UNDERSCORE", SDLK_UNDERSCORE},
    {"QK_BACKQUOTE", SDLK_BACKQUOTE},
    {"QK_a", SDLK_a},
    {"QK_b", SDLK_b},
    {"QK_c", SDLK_c},
    {"QK_d", SDLK_d},
    {"QK_e", SDLK_e},
    {"QK_f", SDLK_f},
    {"QK_g", SDLK_g},
    {"QK_h", SDLK_h},
    {"QK_i", SDLK_i},
    {"QK_j", SDLK_j},
    {"QK_k", SDLK_k},
    {"QK_l", SDLK_l},
    {"QK_m", SDLK_m},
    {"QK_n", SDLK_n},
    {"QK_o", SDLK_o},
    {"QK_p", SDLK_p},
    {"QK_q", SDLK_q},
    {"QK_r", SDLK_r},
    {"QK_s", SDLK_s},
    {"QK_t", SDLK_t},
    {"QK_u", SDLK_u},
    {"QK_v", SDLK_v},
    {"QK_w", SDLK_w},
    {"QK_x", SDLK_x},
    {"QK_y", SDLK_y},
    {"QK_z", SDLK_z},
    {"QK_CAPSLOCK", SDLK_CAPSLOCK},
    {"QK_F1", SDLK_F1},
    {"QK_F2", SDLK_F2},
    {"QK_F3", SDLK_F3},
    {"QK_F4", SDLK_F4},
    {"QK_F5", SDLK_F5},
    {"QK_F6", SDLK_F6},
    {"QK_F7", SDLK_F7},
    {"QK_F8", SDLK_F8},
    {"QK_F9", SDLK_F9},
    {"QK_F10", SDLK_F10},
    {"QK_F11", SDLK_F11},
    {"QK_F12", SDLK_F12},
    {"QK_PRINTSCREEN", SDLK_PRINTSCREEN},
    {"QK_SCROLLLOCK", SDLK_SCROLLLOCK},
    {"QK_PAUSE", SDLK_PAUSE},
    {"QK_INSERT", SDLK_INSERT},
    {"QK_HOME", SDLK_HOME},
    {"QK_PAGEUP", SDLK_PAGEUP},
    {"QK_DELETE", SDLK_DELETE},
    {"QK_END", SDLK_END},
    {"QK_PAGEDOWN", SDLK_PAGEDOWN},
    {"QK_RIGHT", SDLK_RIGHT},
    {"QK_LEFT", SDLK_LEFT},
    {"QK_DOWN", SDLK_DOWN},
    {"QK_UP", SDLK_UP},
    {"QK_NUMLOCKCLEAR", SDLK_NUMLOCKCLEAR},
    {"QK_KP_DIVIDE", SDLK_KP_DIVIDE},
    {"QK_KP_MULTIPLY", SDLK_KP_MULTIPLY},
    {"QK_KP_MINUS", SDLK_KP_MINUS},
    {"QK_KP_PLUS", SDLK_KP_PLUS},
    {"QK_KP_ENTER", SDLK_KP_ENTER},
    {"QK_KP_1", SDLK_KP_1},
    {"QK_KP_2", SDLK_KP_2},
    {"QK_KP_3", SDLK_KP_3},
    {"QK_KP_4", SDLK_KP_4},
    {"QK_KP_5", SDLK_KP_5},
    {"QK_KP_6", SDLK_KP_6},
    {"QK_KP_7", SDLK_KP_7},
    {"QK_KP_8", SDLK_KP_8},
    {"QK_KP_9", SDLK_KP_9},
    {"QK_KP_0", SDLK_KP_0},
    {"QK_KP_PERIOD", SDLK_KP_PERIOD},
    {"QK_APPLICATION", SDLK_APPLICATION},
    {"QK_POWER", SDLK_POWER},
    {"QK_KP_EQUALS", SDLK_KP_EQUALS},
    {"QK_F13", SDLK_F13},
    {"QK_F14", SDLK_F14},
    {"QK_F15", SDLK_F15},
    {"QK_F16", SDLK_F16},
    {"QK_F17", SDLK_F17},
    {"QK_F18", SDLK_F18},
    {"QK_F19", SDLK_F19},
    {"QK_F20", SDLK_F20},
    {"QK_F21", SDLK_F21},
    {"QK_F22", SDLK_F22},
    {"QK_F23", SDLK_F23},
    {"QK_F24", SDLK_F24},
    {"QK_EXECUTE", SDLK_EXECUTE},
    {"QK_HELP", SDLK_HELP},
    {"QK_MENU", SDLK_MENU},
    {"QK_SELECT", SDLK_SELECT},
    {"QK_STOP", SDLK_STOP},
    {"QK_AGAIN", SDLK_AGAIN},
    {"QK_UNDO", SDLK_UNDO},
    {"QK_CUT", SDLK_CUT},
    {"QK_COPY", SDLK_COPY},
    {"QK_PASTE", SDLK_PASTE},
    {"QK_FIND", SDLK_FIND},
    {"QK_MUTE", SDLK_MUTE},
    {"QK_VOLUMEUP", SDLK_VOLUMEUP},
    {"QK_VOLUMEDOWN", SDLK_VOLUMEDOWN},
    {"QK_KP_COMMA", SDLK_KP_COMMA},
    {"QK_KP_EQUALSAS400", SDLK_KP_EQUALSAS400},
    {"QK_ALTERASE", SDLK_ALTERASE},
    {"QK_SYSREQ", SDLK_SYSREQ},
    {"QK_CANCEL", SDLK_CANCEL},
    {"QK_CLEAR", SDLK_CLEAR},
    {"QK_PRIOR", SDLK_PRIOR},
    {"QK_RETURN2", SDLK_RETURN2},
    {"QK_SEPARATOR", SDLK_SEPARATOR},
    {"QK_OUT", SDLK_OUT},
    {"QK_OPER", SDLK_OPER},
    {"QK_CLEARAGAIN", SDLK_CLEARAGAIN},
    {"QK_CRSEL", SDLK_CRSEL},
    {"QK_EXSEL", SDLK_EXSEL},
    {"QK_KP_00", SDLK_KP_00},
    {"QK_KP_000", SDLK_KP_000},
    {"QK_THOUSANDSSEPARATOR", SDLK_THOUSANDSSEPARATOR},
    {"QK_DECIMALSEPARATOR", SDLK_DECIMALSEPARATOR},
    {"QK_CURRENCYUNIT", SDLK_CURRENCYUNIT},
    {"QK_CURRENCYSUBUNIT", SDLK_CURRENCYSUBUNIT},
    {"QK_KP_LEFTPAREN", SDLK_KP_LEFTPAREN},
    {"QK_KP_RIGHTPAREN", SDLK_KP_RIGHTPAREN},
    {"QK_KP_LEFTBRACE", SDLK_KP_LEFTBRACE},
    {"QK_KP_RIGHTBRACE", SDLK_KP_RIGHTBRACE},
    {"QK_KP_TAB", SDLK_KP_TAB},
    {"QK_KP_BACKSPACE", SDLK_KP_BACKSPACE},
    {"QK_KP_A", SDLK_KP_A},
    {"QK_KP_B", SDLK_KP_B},
    {"QK_KP_C", SDLK_KP_C},
    {"QK_KP_D", SDLK_KP_D},
    {"QK_KP_E", SDLK_KP_E},
    {"QK_KP_F", SDLK_KP_F},
    {"QK_KP_XOR", SDLK_KP_XOR},
    {"QK_KP_POWER", SDLK_KP_POWER},
    {"QK_KP_PERCENT", SDLK_KP_PERCENT},
    {"QK_KP_LESS", SDLK_KP_LESS},
    {"QK_KP_GREATER", SDLK_KP_GREATER},
    {"QK_KP_AMPERSAND", SDLK_KP_AMPERSAND},
    {"QK_KP_DBLAMPERSAND", SDLK_KP_DBLAMPERSAND},
    {"QK_KP_VERTICALBAR", SDLK_KP_VERTICALBAR},
    {"QK_KP_DBLVERTICALBAR", SDLK_KP_DBLVERTICALBAR},
    {"QK_KP_COLON", SDLK_KP_COLON},
    {"QK_KP_HASH", SDLK_KP_HASH},
    {"QK_KP_SPACE", SDLK_KP_SPACE},
    {"QK_KP_AT", SDLK_KP_AT},
    {"QK_KP_EXCLAM", SDLK_KP_EXCLAM},
    {"QK_KP_MEMSTORE", SDLK_KP_MEMSTORE},
    {"QK_KP_MEMRECALL", SDLK_KP_MEMRECALL},
    {"QK_KP_MEMCLEAR", SDLK_KP_MEMCLEAR},
    {"QK_KP_MEMADD", SDLK_KP_MEMADD},
    {"QK_KP_MEMSUBTRACT", SDLK_KP_MEMSUBTRACT},
    {"QK_KP_MEMMULTIPLY", SDLK_KP_MEMMULTIPLY},
    {"QK_KP_MEMDIVIDE", SDLK_KP_MEMDIVIDE},
    {"QK_KP_PLUSMINUS", SDLK_KP_PLUSMINUS},
    {"QK_KP_CLEAR", SDLK_KP_CLEAR},
    {"QK_KP_CLEARENTRY", SDLK_KP_CLEARENTRY},
    {"QK_KP_BINARY", SDLK_KP_BINARY},
    {"QK_KP_OCTAL", SDLK_KP_OCTAL},
    {"QK_KP_DECIMAL", SDLK_KP_DECIMAL},
    {"QK_KP_HEXADECIMAL", SDLK_KP_HEXADECIMAL},
    {"QK_LCTRL", SDLK_LCTRL},
    {"QK_LSHIFT", SDLK_LSHIFT},
    {"QK_LALT", SDLK_LALT},
    {"QK_LGUI", SDLK_LGUI},
    {"QK_RCTRL", SDLK_RCTRL},
    {"QK_RSHIFT", SDLK_RSHIFT},
    {"QK_RALT", SDLK_RALT},
    {"QK_RGUI", SDLK_RGUI},
    {"QK_MODE", SDLK_MODE},
    {"QK_AUDIONEXT", SDLK_AUDIONEXT},
    {"QK_AUDIOPREV", SDLK_AUDIOPREV},
    {"QK_AUDIOSTOP", SDLK_AUDIOSTOP},
    {"QK_AUDIOPLAY", SDLK_AUDIOPLAY},
    {"QK_AUDIOMUTE", SDLK_AUDIOMUTE},
    {"QK_MEDIASELECT", SDLK_MEDIASELECT},
    {"QK_WWW", SDLK_WWW},
    {"QK_MAIL", SDLK_MAIL},
    {"QK_CALCULATOR", SDLK_CALCULATOR},
    {"QK_COMPUTER", SDLK_COMPUTER},
    {"QK_AC_SEARCH", SDLK_AC_SEARCH},
    {"QK_AC_HOME", SDLK_AC_HOME},
    {"QK_AC_BACK", SDLK_AC_BACK},
    {"QK_AC_FORWARD", SDLK_AC_FORWARD},
    {"QK_AC_STOP", SDLK_AC_STOP},
    {"QK_AC_REFRESH", SDLK_AC_REFRESH},
    {"QK_AC_BOOKMARKS", SDLK_AC_BOOKMARKS},
    {"QK_BRIGHTNESSDOWN", SDLK_BRIGHTNESSDOWN},
    {"QK_BRIGHTNESSUP", SDLK_BRIGHTNESSUP},
    {"QK_DISPLAYSWITCH", SDLK_DISPLAYSWITCH},
    {"QK_KBDILLUMTOGGLE", SDLK_KBDILLUMTOGGLE},
    {"QK_KBDILLUMDOWN", SDLK_KBDILLUMDOWN},
    {"QK_KBDILLUMUP", SDLK_KBDILLUMUP},
    {"QK_EJECT", SDLK_EJECT},
    {"QK_SLEEP", SDLK_SLEEP},
};

} // namespace

// Registers only enum types and values, so it needs no object type to exist yet; declareInputTypes
// calls it before its funcdefs, which name both enums.
void registerInputEnums(asIScriptEngine* engine)
{
    enumType(engine, "qMouseCode");
    // The mouse codes are fixed literals from 1 to 5 rather than table rows, so a script that
    // compares a button against QM_RIGHT compares it against 3.
    enumValue(engine, "qMouseCode", "QM_LEFT", 1);
    enumValue(engine, "qMouseCode", "QM_MIDDLE", 2);
    enumValue(engine, "qMouseCode", "QM_RIGHT", 3);
    enumValue(engine, "qMouseCode", "QM_X1", 4);
    enumValue(engine, "qMouseCode", "QM_X2", 5);

    // The enum type must exist before the loop below adds values to it.
    enumType(engine, "qKeyCode");
    // Makes one enumValue call per table row, in table order. Adding a key means adding a row to
    // keyCodes and nothing here; for example, the row for QK_a registers QK_a with SDLK_a's value.
    for (const KeyCodeName& key : keyCodes)
        enumValue(engine, "qKeyCode", key.name, static_cast<int>(key.value));
}

void declareInputTypes(asIScriptEngine* engine)
{
    registerInputEnums(engine);
    // Input and every event type are declared without handle support, so scripts reach them only
    // through the references that Input's methods return.
    ScriptApi::declareNoHandleType(engine, "Input");
    ScriptApi::declareNoHandleType(engine, "KeyEvent");
    ScriptApi::declareNoHandleType(engine, "KeyStateEvent");
    ScriptApi::declareNoHandleType(engine, "MouseBtnEvent");
    ScriptApi::declareNoHandleType(engine, "MouseMoveEvent");
    ScriptApi::declareNoHandleType(engine, "MouseWheelEvent");
    ScriptApi::declareNoHandleType(engine, "WindowResizeEvent");
    ScriptApi::declareNoHandleType(engine, "WindowFocusChangedEvent");
    // Each funcdef fixes the signature a script handler needs for one event kind. These names are
    // the second arguments passed to registerEventOperators in registerInputMembers, so a rename
    // has to be made in both places.
    funcdef(engine, "void KeyCallback(qKeyCode, qByte)");
    funcdef(engine, "void KeyStateCallback(qKeyCode)");
    // A mouse-button handler takes the button code followed by two qInt values.
    funcdef(engine, "void MouseBtnCallback(qMouseCode, qInt, qInt)");
    // A mouse-move handler takes four qInt values.
    funcdef(engine, "void MouseMoveCallback(qInt, qInt, qInt, qInt)");
    funcdef(engine, "void MouseWheelCallback(qInt, qInt)");
    // Window@ appears in the last two signatures, so Window has to be declared on the engine
    // before this function runs.
    funcdef(engine, "void WindowResizeCallback(Window@, qUInt, qUInt)");
    funcdef(engine, "void FocusChangedCallback(Window@, bool gotFocus)");
}

static void registerInput(asIScriptEngine* engine)
{
    const char* type = "Input";
    // Input's queries and event accessors are bound straight to member pointers; no wrapper sits
    // between the script and Input.
    ScriptApi::TypeBinder r(engine, type);
    // The two state queries take the enum and return a bool, so a script writes
    // input.keyIsPressed(QK_SPACE).
    r.method("bool keyIsPressed(qKeyCode)", &Input::keyIsPressed);
    r.method("bool mouseButtonIsPressed(qMouseCode)", &Input::mouseButtonIsPressed);
    // The tab between the return type and the name is only whitespace to the AngelScript parser.
    // The event comes back as a reference to the one Input holds, so operators applied to it act
    // on that event and not on a copy.
    r.method("KeyEvent&\tkey(qKeyCode)", &Input::key);
    // keys() takes no key code, unlike key(qKeyCode) above, and returns a KeyEvent of its own.
    r.method("KeyEvent&\tkeys()", &Input::keys);
    r.method("KeyStateEvent&\tkeyDown(qKeyCode)", &Input::keyDown);
    r.method("KeyStateEvent&\tkeyUp(qKeyCode)", &Input::keyUp);
    // Button events are looked up per qMouseCode, in the same way that key-state events are looked
    // up per qKeyCode.
    r.method("MouseBtnEvent&\tmouseBtnDown(qMouseCode)", &Input::mouseBtnDown);
    r.method("MouseBtnEvent&\tmouseBtnUp(qMouseCode)", &Input::mouseBtnUp);
    // Movement, wheel and window events need no argument, because each kind has one event on
    // Input.
    r.method("MouseMoveEvent&\tmouseMove()", &Input::mouseMove);
    r.method("MouseWheelEvent&\tmouseWheel()", &Input::mouseWheel);
    r.method("WindowResizeEvent&\twindowResize()", &Input::windowResize);
    r.method("WindowFocusChangedEvent&\twindowFocusChanged()", &Input::windowFocusChanged);
}

static void hideMouse()
{
    // setCursorVisible takes a bool. hideMouse and showMouse fix that bool so scripts call
    // functions without arguments.
    setCursorVisible(false);
}

static void showMouse()
{
    setCursorVisible(true);
}

void registerInputMembers(asIScriptEngine* engine)
{
    registerInput(engine);
    // Pairs each event type with the funcdef its handlers must match, for example MouseBtnEvent
    // with MouseBtnCallback. The second argument must be one of the names defined in
    // declareInputTypes.
    registerEventOperators(engine, "KeyEvent", "KeyCallback");
    registerEventOperators(engine, "KeyStateEvent", "KeyStateCallback");
    registerEventOperators(engine, "MouseBtnEvent", "MouseBtnCallback");
    registerEventOperators(engine, "MouseMoveEvent", "MouseMoveCallback");
    registerEventOperators(engine, "MouseWheelEvent", "MouseWheelCallback");
    registerEventOperators(engine, "WindowResizeEvent", "WindowResizeCallback");
    // The focus event is paired with FocusChangedCallback, a funcdef name that differs from the
    // pattern of its type name, so the pairings cannot be derived from the type names.
    registerEventOperators(engine, "WindowFocusChangedEvent", "FocusChangedCallback");
    // hideMouse and showMouse become global script functions, not members of Input.
    ScriptApi::registerFunction(engine, "void hideMouse()", hideMouse);
    ScriptApi::registerFunction(engine, "void showMouse()", showMouse);
    // Both coordinates are written through out parameters: a script declares two qInt variables,
    // calls getCursorPos(x, y) and reads them afterwards.
    ScriptApi::registerFunction(engine, "void getCursorPos(qInt &out, qInt &out)", getCursorPos);
}

} // namespace qalder
