/*
 * Exposes the engine's String class to scripts as a reference-counted type and adds the q-prefixed
 * numeric typedefs. Script literals go through one process-wide factory that keeps a single
 * counted String for each distinct text. Factories with String@ results return objects that
 * already carry one reference for the caller, while the wrappers whose declarations end in @+
 * return plain pointers. declareStringTypes must run before registerStringMembers, which registers
 * the factories, then the methods, then the global echo.
 */
#include "core/Log.h"
#include "core/Map.h"
#include "core/String.h"
#include "script/ASEngine.h"
#include "script/ScriptApiFrame.h"
#include "scriptapi/ScriptApi.h"

#include <angelscript.h>

#include <cstring>
#include <mutex>

namespace qalder {

using namespace ScriptRegistrar;

namespace {

/// A new String for a plain "String@" result: it carries the caller's reference.
String* counted(String* string)
{
    // A null pointer raises a script exception, and the null goes back to the script; nothing is
    // counted.
    if (string == nullptr) {
        ScriptApi::setScriptException("Out of memory");
        return nullptr;
    }
    ScriptApi::addRef(string);
    return string;
}

/// String literals. The script engine asks again for every reference it keeps to a literal
/// and expects the same object back each time, so constants are shared by their text and
/// counted; the last release frees the String.
class StringLiteralFactory : public asIStringFactory
{
public:
    ~StringLiteralFactory() noexcept override {}

    // Looks the text up under the lock. A known text gets its count raised and its existing object
    // returned, while a new text becomes a String with one reference and a count of 1. For
    // example, two requests for the same literal give one object with a count of 2.
    const void* GetStringConstant(const char* data, asUINT length) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        String text(data, length);
        uint32_t index = constants_.find(text);
        if (index < constants_.count()) {
            ++constants_.valueAt(index).count;
            return constants_.valueAt(index).string;
        }
        auto* string = new String(text);
        if (string == nullptr)
            return nullptr;
        ScriptApi::addRef(string);
        constants_.insert(text, Constant{string, 1});
        return string;
    }
    int ReleaseStringConstant(const void* constant) override
    {
        if (constant == nullptr)
            return asERROR;
        std::lock_guard<std::mutex> lock(mutex_);
        uint32_t index = constants_.find(*static_cast<const String*>(constant));
        // The stored pointer must equal the one given, so a different String with the same text is
        // rejected with asERROR instead of lowering another constant's count.
        if (index >= constants_.count() || constants_.valueAt(index).string != constant)
            return asERROR;
        // The entry leaves the map before its reference is released, so the map never holds a
        // freed pointer. With a count of 2, the first release leaves 1 and the second frees the
        // String.
        if (--constants_.valueAt(index).count == 0) {
            String* string = constants_.valueAt(index).string;
            constants_.removeAt(index);
            ScriptApi::release(string);
        }
        return asSUCCESS;
    }
    // Writes the length when a length pointer is given, and copies the bytes only into a given
    // buffer for a non-empty string. No terminating zero is written, so callers must size the
    // buffer by the reported length.
    int GetRawStringData(const void* constant, char* data, asUINT* length) const override
    {
        if (constant == nullptr)
            return asERROR;
        const auto* string = static_cast<const String*>(constant);
        if (length)
            *length = string->length();
        if (data && string->length() > 0)
            std::memcpy(data, string->getData(), string->length());
        return asSUCCESS;
    }

private:
    struct Constant
    {
        String* string;
        uint32_t count;
    };

    /// Every engine of the process shares the factory.
    std::mutex mutex_;
    // Keyed by text; each value holds the single shared object and how many of the engine's
    // references to it are still outstanding.
    Map<String, Constant> constants_;
};

/// Never destroyed: the script engines outlive every static, and the constants stay
/// reachable through it (bytecode keeps their addresses unaligned).
StringLiteralFactory* stringLiteralFactory = new StringLiteralFactory;

// Every String@ factory below wraps its new object in counted, so the script receives it with its
// one reference, or gets an exception when the object is null.
String* StringFactory()
{
    return counted(new String);
}
String* StringCopyFactory(const String& other)
{
    return counted(new String(other));
}
// The join factories pass their two to five parts, in argument order, to String's multi-argument
// constructors.
String* StringJoin2Factory(const String& a, const String& b)
{
    return counted(new String(a, b));
}
String* StringJoin3Factory(const String& a, const String& b, const String& c)
{
    return counted(new String(a, b, c));
}
String* StringJoin4Factory(const String& a, const String& b, const String& c, const String& d)
{
    return counted(new String(a, b, c, d));
}
String* StringJoin5Factory(const String& a, const String& b, const String& c, const String& d, const String& e)
{
    return counted(new String(a, b, c, d, e));
}
// The numeric and bool factories pass the value straight to String's matching constructor, and the
// script argument type picks the overload; for example, f(qInt) reaches StringIntFactory.
String* StringUIntFactory(uint32_t value)
{
    return counted(new String(value));
}
String* StringIntFactory(int32_t value)
{
    return counted(new String(value));
}
String* StringFloatFactory(float value)
{
    return counted(new String(value));
}
String* StringBoolFactory(bool value)
{
    return counted(new String(value));
}

// The position arguments are part of the script declarations but the operations work on
// the whole text.
uint32_t StringReplaceAll(char character, char replacement, uint32_t /*position*/, String* self)
{
    self->replaceAll(character, replacement);
    return 4294967295u;
}

uint32_t StringRemoveAll(char character, uint32_t /*position*/, String* self)
{
    // An empty string returns 0 without calling removeAll; otherwise the result is whatever
    // removeAll returns.
    return self->isEmpty() ? 0 : self->removeAll(character);
}

String* StringOpAdd(const String& other, const String* self)
{
    // Declared String@+, so the new String is returned without counted's extra reference; self's
    // text goes first, followed by other.
    return new String(*self, other);
}

// The compound assignments change self in place and return that same object as the result.
String* StringOpAddAssign(const String& other, String* self)
{
    *self += other;
    return self;
}

String* StringOpAddAssignChar(char character, String* self)
{
    *self += character;
    return self;
}

String* StringOpAssign(const String& other, String* self)
{
    *self = other;
    return self;
}

int StringOpCmp(const String& other, const String* self)
{
    return self->compare(other, true);
}

void echo(const String& text)
{
    Logger::info(text);
}

void registerStringFactories(asIScriptEngine* engine)
{
    stringFactory(engine, "String", stringLiteralFactory);
    ScriptApi::TypeBinder r(engine, "String");
    r.behaviour(asBEHAVE_FACTORY, "String@ f()", StringFactory);
    r.behaviour(asBEHAVE_FACTORY, "String@ f(const String& in)", StringCopyFactory);
    r.behaviour(asBEHAVE_FACTORY, "String@ f(const String& in,const String& in)", StringJoin2Factory);
    r.behaviour(asBEHAVE_FACTORY, "String@ f(const String& in,const String& in,const String& in)", StringJoin3Factory);
    r.behaviour(asBEHAVE_FACTORY, "String@ f(const String& in,const String& in,const String& in,const String& in)",
                StringJoin4Factory);
    r.behaviour(asBEHAVE_FACTORY,
                "String@ f(const String& in,const String& in,const String& in,const String& in,const String& in)",
                StringJoin5Factory);
    r.behaviour(asBEHAVE_FACTORY, "String@ f(const qUInt)", StringUIntFactory);
    r.behaviour(asBEHAVE_FACTORY, "String@ f(const qInt)", StringIntFactory);
    r.behaviour(asBEHAVE_FACTORY, "String@ f(const qFloat)", StringFloatFactory);
    r.behaviour(asBEHAVE_FACTORY, "String@ f(const bool)", StringBoolFactory);
    ScriptApi::registerRefCounting(engine, "String");
}

void registerStringMethods(asIScriptEngine* engine)
{
    ScriptApi::TypeBinder r(engine, "String");
    r.method("void fromInt(const qInt)", &String::fromInt);
    r.method("void fromUint(const qUInt)", &String::fromUint);
    r.method("void fromFloat(const qFloat)", &String::fromFloat);
    r.method("void fromBool(const bool)", &String::fromBool);
    r.method("qInt toInt() const", &String::toInt);
    r.method("qUInt toUint() const", &String::toUint);
    r.method("qFloat toFloat() const", &String::toFloat);
    r.method("bool toBool() const", &String::toBool);
    // The explicit signatures choose between String's char and String overloads of findFirst and
    // findLast.
    r.method<uint32_t(char, uint32_t) const>("qUInt findFirst(int8, qUInt = 0) const", &String::findFirst);
    r.method<uint32_t(const String&, uint32_t) const>("qUInt findFirst(const String& in, qUInt = 0) const",
                                                      &String::findFirst);
    r.method<uint32_t(char, uint32_t) const>("qUInt findLast(int8, qUInt = -1) const", &String::findLast);
    r.method<uint32_t(const String&, uint32_t) const>("qUInt findLast(const String& in, qUInt = -1) const",
                                                      &String::findLast);
    r.method("qUInt replaceAll(int8, int8, const qUInt)", StringReplaceAll);
    r.method("qUInt removeAll(int8, const qUInt)", StringRemoveAll);
    // A @+ result tells the engine to add the script's reference itself, so these methods return
    // uncounted pointers.
    r.method("String@+ subString(qUInt, qUInt) const", &String::subStringHandle);
    r.method("void toLowerCase()", &String::toLowerCase);
    r.method("void toUpperCase()", &String::toUpperCase);
    r.method("String@+ getLowerCase() const", &String::getLowerCase);
    r.method("String@+ getUpperCase() const", &String::getUpperCase);
    r.method<int(const String&, bool) const>("int compare(const String& in, bool)", &String::compare);
    r.method("qUInt length()", &String::length);
    r.method("String@+ opAdd(const String &in) const", StringOpAdd);
    r.method("String@+ opAddAssign(const String& in)", StringOpAddAssign);
    r.method("String@+ opAddAssign(int8)", StringOpAddAssignChar);
    r.method("String &opAssign(const String &in)", StringOpAssign);
    r.method("int opCmp(const String& in)", StringOpCmp);
    r.method<bool(const String&) const>("bool opEquals(const String &in) const", &String::operator==);
}

} // namespace

void declareStringTypes(asIScriptEngine* engine)
{
    // Each q-prefixed name is an alias of the AngelScript primitive beside it; for example, qUInt
    // is uint, and later declarations use these aliases.
    typedefType(engine, "qFloat", "float");
    typedefType(engine, "qUByte", "uint8");
    typedefType(engine, "qUShort", "uint16");
    typedefType(engine, "qUInt", "uint");
    typedefType(engine, "qUInt64", "uint64");
    typedefType(engine, "qByte", "int8");
    typedefType(engine, "qShort", "int16");
    typedefType(engine, "qInt", "int");
    typedefType(engine, "qInt64", "int64");
    typedefType(engine, "qDouble", "double");
    ScriptApi::declareRefType(engine, "String");

    // Network messages look property types up in the host's kind map.
    if (ASEngine* host = ASEngine::fromScriptEngine(engine))
        host->getTypeKindMap().insert(static_cast<uint32_t>(engine->GetTypeIdByDecl("String")), QOT_STRING);
}

void registerStringMembers(asIScriptEngine* engine)
{
    registerStringFactories(engine);
    registerStringMethods(engine);
    ScriptApi::registerFunction(engine, "void echo(const String& in)", echo);
}

} // namespace qalder
