/*
 * Stores, copies, destroys, compares, hashes and sorts container elements of any script type, and
 * runs element script methods from native code. ElementType::describe sorts a type id into a Kind
 * and caches the element's opCmp, opEquals, hash(), factories and own opAssign. Its later
 * operations branch on that kind: primitives and strings are handled natively, and script methods
 * run through a Caller. A Caller borrows the calling script's context by pushing its state, or
 * else requests one from the engine, and records the first failure. finish() then turns that
 * failure into a script exception or a stop, so an operation ends by calling it. Sorts go through
 * mergeSort, so a comparator that is no strict order stays in bounds.
 */
#include "script/ElementOps.h"

#include "core/String.h"
#include "script/ASEngine.h"
#include "script/ScriptApiFrame.h"

#include <functional>
#include <string_view>

namespace qalder::ElementOps {

namespace {

// Three-way order using only operator<: order<int32_t> of 3 and 7 gives -1, and two NaN floats
// give 0 because both tests are false.
template <class T> int order(Slot a, Slot b)
{
    T x = load<T>(a);
    T y = load<T>(b);
    return x < y ? -1 : (y < x ? 1 : 0);
}

// Bytewise over the shorter length, then the shorter string first. For "ab" against "abc", memcmp
// of 2 bytes is 0 and 2 < 3, so -1. The shorter > 0 test keeps memcmp off the data of an empty
// string.
int compareStrings(Slot a, Slot b)
{
    const auto* x = static_cast<const String*>(a.object);
    const auto* y = static_cast<const String*>(b.object);
    uint32_t shorter = std::min(x->length(), y->length());
    int result = shorter > 0 ? std::memcmp(x->getData(), y->getData(), shorter) : 0;
    if (result != 0)
        return result < 0 ? -1 : 1;
    return x->length() < y->length() ? -1 : (x->length() > y->length() ? 1 : 0);
}

/// Whether the function's one parameter is the type itself by input reference, as that of a copy
/// constructor or of the opAssign the script library copies by.
bool takesOwnType(asIScriptFunction* function, const asITypeInfo* type)
{
    // Masking with asTM_INOUTREF lets only a plain &in pass: a by-value parameter has no flag, and
    // &out or &inout carry other bits.
    int typeId = 0;
    asDWORD flags = 0;
    return function->GetParamCount() == 1 && function->GetParam(0, &typeId, &flags) >= 0 &&
           typeId == type->GetTypeId() && (flags & asTM_INOUTREF) == asTM_INREF;
}

// Descending uses before(a, b) = b < a rather than negating a < b, so equal elements stay stable.
template <class T> void sortPrimitives(Slot* items, size_t count, bool ascending)
{
    if (ascending)
        mergeSort(items, count, [](Slot a, Slot b) { return load<T>(a) < load<T>(b); });
    else
        mergeSort(items, count, [](Slot a, Slot b) { return load<T>(b) < load<T>(a); });
}

} // namespace

// Any id not listed, asTYPEID_INT32 itself included, falls to Int32.
Kind primitiveKind(int id)
{
    switch (id) {
    case asTYPEID_BOOL: return Kind::Boolean;
    case asTYPEID_INT8: return Kind::Int8;
    case asTYPEID_INT16: return Kind::Int16;
    case asTYPEID_INT64: return Kind::Int64;
    case asTYPEID_UINT8: return Kind::UInt8;
    case asTYPEID_UINT16: return Kind::UInt16;
    case asTYPEID_UINT32: return Kind::UInt32;
    case asTYPEID_UINT64: return Kind::UInt64;
    case asTYPEID_FLOAT: return Kind::Float;
    case asTYPEID_DOUBLE: return Kind::Double;
    default: return Kind::Int32;
    }
}

// A null context counts as no exception.
bool raised(asIScriptContext* context)
{
    return context && context->GetState() == asEXECUTION_EXCEPTION;
}

// Looks at the active context, not a Caller's. It returns true even when no host engine is found
// to explain the exception.
bool raisedInElement(asIScriptEngine* engine)
{
    asIScriptContext* active = asGetActiveContext();
    if (!raised(active))
        return false;
    if (ASEngine* host = ASEngine::fromScriptEngine(engine))
        host->explainNestedException(active);
    return true;
}

// Caller

void Caller::fail(const char* text)
{
    // The first failure wins: a later fail() keeps the earlier text, which is what finish()
    // reports.
    if (!failed_) {
        failed_ = true;
        failure_ = text;
    }
}

bool Caller::prepare(asIScriptFunction* function)
{
    // Once failed, no more script code runs, so later comparisons of a sort return at once.
    if (failed_)
        return false;
    // The context is taken on the first call and reused by later calls until release().
    if (context_ == nullptr) {
        asIScriptContext* active = asGetActiveContext();
        // Script code the call ran already raised (an element copy, a destructor): the call
        // ends with that exception rather than running more script code in a context of its own.
        if (raised(active)) {
            failed_ = true;
            return false;
        }
        // The caller's own context is reused only when it belongs to this engine and PushState
        // succeeds. nested_ tells release() whether to pop the state or return the context.
        if (active && active->GetEngine() == engine_ && active->PushState() >= 0) {
            context_ = active;
            nested_ = true;
        } else {
            context_ = engine_->RequestContext();
            nested_ = false;
        }
        // RequestContext can yield null.
        if (context_ == nullptr) {
            fail("Out of script contexts");
            return false;
        }
    }
    if (context_->Prepare(function) < 0) {
        fail("A script function could not be called");
        return false;
    }
    return true;
}

bool Caller::execute()
{
    // busy() exposes this while the script function runs.
    busy_ = true;
    int state = context_->Execute();
    busy_ = false;
    if (state != asEXECUTION_FINISHED) {
        // An abort that no earlier failure caused is the host's stop; it is reported once and
        // marked, so that finish() aborts the calling script.
        if (state == asEXECUTION_ABORTED && !failed_) {
            // Logged here, where the script was; finish() stops the script around the call.
            stopped_ = true;
            if (ASEngine* host = ASEngine::fromScriptEngine(engine_))
                host->reportNestedStop(context_);
        }
        // Only an exception carries text; a suspended or aborted call gets the generic message
        // below.
        const char* text = state == asEXECUTION_EXCEPTION ? context_->GetExceptionString() : nullptr;
        // Read before the context moves on: the exception raised in the caller names only the
        // caller's line.
        if (text && !failed_) {
            if (const ASEngine* host = ASEngine::fromScriptEngine(engine_))
                failureFrames_ = host->exceptionFrames(context_, nested_);
        }
        fail(text ? text : "A script function did not finish");
        return false;
    }
    return true;
}

bool Caller::call(asIScriptFunction* function, void* object, void* argument, asQWORD& result, int resultTypeId)
{
    // Zeroed first, so a failed call yields 0.
    result = 0;
    if (!prepare(function))
        return false;
    // A global function takes no object.
    int state = object ? context_->SetObject(object) : 0;
    // By reference or by handle, as the method takes it.
    if (state >= 0 && argument)
        state = context_->SetArgObject(0, argument);
    if (state < 0) {
        fail("A script function could not be called");
        return false;
    }
    if (!execute())
        return false;
    // The override fixes the read width: compare passes asTYPEID_INT32 and hash passes hashTypeId.
    // bool and 8-bit types read a byte, 16-bit a word, 64-bit a qword, and the rest, including
    // float and enums, a dword.
    const int typeId = resultTypeId != 0 ? resultTypeId : function->GetReturnTypeId();
    if (typeId == asTYPEID_BOOL || typeId == asTYPEID_INT8 || typeId == asTYPEID_UINT8)
        result = context_->GetReturnByte();
    else if (typeId == asTYPEID_INT64 || typeId == asTYPEID_UINT64)
        result = context_->GetReturnQWord();
    else if (typeId == asTYPEID_INT16 || typeId == asTYPEID_UINT16)
        result = context_->GetReturnWord();
    else
        result = context_->GetReturnDWord();
    // Told only after element code has finished successfully.
    if (pacing_)
        pacing_->afterElementCode();
    return true;
}

bool Caller::compare(const Comparator& comparator, Slot a, Slot b, int& result)
{
    // Zeroed first, so a failed comparison reads as a tie.
    result = 0;
    if (!prepare(comparator.function))
        return false;
    int state = comparator.object ? context_->SetObject(comparator.object) : 0;
    Slot* slots[2] = {&a, &b};
    for (asUINT i = 0; i < 2 && state >= 0; ++i) {
        Slot& slot = *slots[i];
        switch (comparator.passing[i]) {
        case Comparator::Passing::Bits:
            // The width follows the element's byteSize: a double goes as a qword, a bool as a
            // byte.
            switch (comparator.type->byteSize()) {
            case 1: state = context_->SetArgByte(i, static_cast<asBYTE>(slot.bits)); break;
            case 2: state = context_->SetArgWord(i, static_cast<asWORD>(slot.bits)); break;
            case 4: state = context_->SetArgDWord(i, static_cast<asDWORD>(slot.bits)); break;
            default: state = context_->SetArgQWord(i, slot.bits); break;
            }
            break;
        // Both slots are locals of this call: they outlive the script function.
        case Comparator::Passing::SlotAddress: state = context_->SetArgAddress(i, &slot); break;
        // A by-reference object parameter cannot take a null handle, so this raises the same
        // message script code would.
        case Comparator::Passing::NonNull:
            if (slot.object == nullptr) {
                fail("Null pointer access");
                return false;
            }
            state = context_->SetArgObject(i, slot.object);
            break;
        case Comparator::Passing::Object: state = context_->SetArgObject(i, slot.object); break;
        }
    }
    // A failed SetArg means the parameter did not accept the element as passed.
    if (state < 0) {
        fail("The comparison function does not take the element type");
        return false;
    }
    if (!execute())
        return false;
    // Read as a dword and cast, so a negative answer survives: 0xFFFFFFFF becomes -1.
    result = static_cast<int>(context_->GetReturnDWord());
    if (pacing_)
        pacing_->afterElementCode();
    return true;
}

void* Caller::make(asIScriptFunction* factory, const void* argument)
{
    if (!prepare(factory))
        return nullptr;
    if (argument && context_->SetArgObject(0, const_cast<void*>(argument)) < 0) {
        fail("A script function could not be called");
        return nullptr;
    }
    if (!execute())
        return nullptr;
    // The context lets go of what the factory returned once it is used again.
    auto* object = static_cast<asIScriptObject*>(context_->GetReturnObject());
    // The reference added here is handed to the caller of make, who must release it.
    if (object)
        object->AddRef();
    if (pacing_)
        pacing_->afterElementCode();
    return object;
}

void Caller::finish()
{
    // The context is given back first, so the exception is raised in the calling script's own
    // state, not in a pushed one.
    release();
    if (failed_) {
        failed_ = false;
        asIScriptContext* active = asGetActiveContext();
        ASEngine* host = ASEngine::fromScriptEngine(engine_);
        if (stopped_) {
            // A stop is no exception the script could catch or the game fail by: the script
            // around the call stops as well.
            stopped_ = false;
            if (active && active->GetEngine() == engine_)
                active->Abort();
        } else if (!raised(active)) {
            // Frames exist only when execute() captured them. Otherwise the plain text is raised.
            if (host && active && !failureFrames_.empty())
                host->raiseFrom(active, failure_.c_str(), std::move(failureFrames_));
            else
                ScriptApi::setScriptException(failure_.c_str());
        }
        // Clearing lets the same Caller run another operation.
        failure_.clear();
        failureFrames_.clear();
    }
}

void Caller::release()
{
    if (context_ == nullptr)
        return;
    // Undoes the PushState taken in prepare().
    if (nested_)
        context_->PopState();
    else
        engine_->ReturnContext(context_);
    context_ = nullptr;
}

// Returns the first method, in the type's order, with this name, no parameters and a return id in
// the list; the list order gives no priority.
asIScriptFunction* findMethod(asITypeInfo* type, const char* name, std::initializer_list<int> results)
{
    if (type == nullptr)
        return nullptr;
    for (asUINT i = 0; i < type->GetMethodCount(); ++i) {
        asIScriptFunction* function = type->GetMethodByIndex(i);
        if (std::strcmp(function->GetName(), name) != 0 || function->GetParamCount() != 0)
            continue;
        for (int result : results) {
            if (function->GetReturnTypeId() == result)
                return function;
        }
    }
    return nullptr;
}

ComparisonMethods findComparisonMethods(asITypeInfo* type, int typeId)
{
    ComparisonMethods found;
    found.compareStatus = 0;
    found.equalsStatus = 0;
    // Elements held through a handle to const may only use read-only methods.
    const bool mustBeConst = (typeId & asTYPEID_HANDLETOCONST) != 0;
    for (asUINT i = 0; type && i < type->GetMethodCount(); ++i) {
        asIScriptFunction* function = type->GetMethodByIndex(i);
        if (function->GetParamCount() != 1 || (mustBeConst && !function->IsReadOnly()))
            continue;
        asDWORD returnFlags = 0;
        int returnTypeId = function->GetReturnTypeId(&returnFlags);
        // Only results returned by value count, not references.
        if (returnFlags != asTM_NONE)
            continue;
        bool isCompare = returnTypeId == asTYPEID_INT32 && std::strcmp(function->GetName(), "opCmp") == 0;
        bool isEquals = returnTypeId == asTYPEID_BOOL && std::strcmp(function->GetName(), "opEquals") == 0;
        if (!isCompare && !isEquals)
            continue;

        // The parameter is the type itself, by input reference or by handle.
        int paramTypeId = 0;
        asDWORD paramFlags = 0;
        function->GetParam(0, &paramTypeId, &paramFlags);
        // Type ids are compared without handle bits, so T, T@ and const T@ all match.
        if ((paramTypeId & ~(asTYPEID_OBJHANDLE | asTYPEID_HANDLETOCONST)) !=
            (typeId & ~(asTYPEID_OBJHANDLE | asTYPEID_HANDLETOCONST)))
            continue;
        // A parameter flagged as an input reference must be the object itself, not a handle, and
        // must be const for a const element.
        if (paramFlags & asTM_INREF) {
            if ((paramTypeId & asTYPEID_OBJHANDLE) || (mustBeConst && !(paramFlags & asTM_CONST)))
                continue;
        } else if (paramTypeId & asTYPEID_OBJHANDLE) {
            if (mustBeConst && !(paramTypeId & asTYPEID_HANDLETOCONST))
                continue;
        } else {
            // A by-value object parameter is not accepted.
            continue;
        }

        asIScriptFunction*& slot = isCompare ? found.compare : found.equals;
        int& status = isCompare ? found.compareStatus : found.equalsStatus;
        // A second match makes the method ambiguous: the function is dropped and the status stays
        // asMULTIPLE_FUNCTIONS for any further match.
        if (slot || status == asMULTIPLE_FUNCTIONS) {
            slot = nullptr;
            status = asMULTIPLE_FUNCTIONS;
        } else {
            slot = function;
        }
    }
    // Status 0 with no function means nothing matched.
    if (found.compare == nullptr && found.compareStatus == 0)
        found.compareStatus = asNO_FUNCTION;
    if (found.equals == nullptr && found.equalsStatus == 0)
        found.equalsStatus = asNO_FUNCTION;
    return found;
}

// Comparator

bool Comparator::describe(asIScriptFunction* comparator, void* self, const ElementType& element, std::string& reason)
{
    // These are set before the checks, so they hold even when describe refuses.
    function = comparator;
    object = self;
    type = &element;
    if (comparator->GetParamCount() != 2 || comparator->GetReturnTypeId() != asTYPEID_INT32) {
        reason = "The comparison function must be int f(T, T)";
        return false;
    }
    constexpr int HandleBits = asTYPEID_OBJHANDLE | asTYPEID_HANDLETOCONST;
    for (asUINT i = 0; i < 2; ++i) {
        int paramTypeId = 0;
        asDWORD flags = 0;
        comparator->GetParam(i, &paramTypeId, &flags);
        const asDWORD reference = flags & asTM_INOUTREF;
        const bool handle = (paramTypeId & asTYPEID_OBJHANDLE) != 0;
        // Handle bits are ignored, so a parameter of T@ matches an element of T and the reverse.
        bool takes = (paramTypeId & ~HandleBits) == (element.typeId & ~HandleBits);
        // Output references would write into the container's elements.
        takes = takes && (reference == asTM_NONE || reference == asTM_INREF ||
                          (reference == asTM_INOUTREF && element.kind == Kind::Object && !handle));
        // For example, an int taken by value gives Bits and by const &in gives SlotAddress. A
        // handle element taken as const T &in gives NonNull.
        if (takes && element.isPrimitive()) {
            passing[i] = reference == asTM_NONE ? Passing::Bits : Passing::SlotAddress;
        } else if (takes && handle) {
            passing[i] = reference == asTM_NONE ? Passing::Object : Passing::SlotAddress;
        } else if (takes) {
            passing[i] = element.kind == Kind::Handle ? Passing::NonNull : Passing::Object;
        }
        if (!takes) {
            reason = std::string("The comparison function ") + comparator->GetName() +
                     " does not take the element type " + element.name();
            return false;
        }
    }
    return true;
}

// ElementType

void ElementType::describe(asIScriptEngine* scriptEngine, int id)
{
    engine = scriptEngine;
    typeId = id;
    pacing = CollectorPacing::of(scriptEngine);
    // The handle bit is tested first, so a handle to a string is a Handle, not a String.
    if (id & asTYPEID_OBJHANDLE)
        kind = Kind::Handle;
    else if (id & asTYPEID_MASK_OBJECT)
        kind = id == engine->GetStringFactoryReturnTypeId() ? Kind::String : Kind::Object;
    else
        kind = primitiveKind(id);
    // Primitives have no type info, so they stop here.
    if (kind < Kind::String)
        return;
    type = engine->GetTypeInfoById(id);
    // Strings are compared and hashed natively and need no script methods.
    if (kind == Kind::String)
        return;
    // Reference types are stored by pointer and counted even without a handle mark.
    counted = kind == Kind::Handle || (type->GetFlags() & asOBJ_REF);
    scriptObject = (type->GetFlags() & asOBJ_SCRIPT_OBJECT) != 0;
    const ComparisonMethods methods = findComparisonMethods(type, id);
    compareFunction = methods.compare;
    equalsFunction = methods.equals;
    hashFunction = findMethod(type, "hash", {asTYPEID_UINT8, asTYPEID_UINT16, asTYPEID_UINT32, asTYPEID_UINT64});
    hashTypeId = hashFunction ? hashFunction->GetReturnTypeId() : 0;
    // Factories and opAssign are looked up only for script class values.
    if (!scriptObject || kind != Kind::Object)
        return;
    // A later matching factory overwrites an earlier one.
    for (asUINT i = 0; i < type->GetFactoryCount(); ++i) {
        asIScriptFunction* factory = type->GetFactoryByIndex(i);
        if (factory->GetParamCount() == 0)
            defaultFactory = factory;
        else if (takesOwnType(factory, type))
            copyFactory = factory;
    }
    for (asUINT i = 0; i < type->GetMethodCount(); ++i) {
        // The class's own opAssign; the library's member-wise one is native.
        asIScriptFunction* method = type->GetMethodByIndex(i, false);
        if (method->GetFuncType() == asFUNC_SCRIPT && std::strcmp(method->GetName(), "opAssign") == 0 &&
            takesOwnType(method, type))
            assignMethod = method;
    }
}

// Same as counted: every pointer that holds a reference.
bool ElementType::collectable() const
{
    return counted;
}

// Primitives have no type info, so their declaration text is used, or "" when the engine gives
// none.
std::string ElementType::name() const
{
    if (type)
        return type->GetName();
    const char* text = engine->GetTypeDeclaration(typeId);
    return text ? text : "";
}

// view() already put the pointer in out. A handle gets one more reference; a String or object is
// replaced by a new copy.
bool ElementType::copyReferenced(Slot& out) const
{
    if (kind == Kind::Handle) {
        if (out.object)
            engine->AddRefScriptObject(out.object, type);
    } else if (isObject()) {
        out.object = makeObject(out.object, "The container cannot copy the element");
        return out.object != nullptr;
    }
    return true;
}

// address() gives what view() expects: the slot for handles and primitives, the object otherwise.
bool ElementType::copySlot(Slot from, Slot& out) const
{
    return copy(address(from), out);
}

// Handles stay null and primitives stay zero; only strings and object values need a made object.
bool ElementType::makeDefault(Slot& out) const
{
    out = Slot{};
    if (kind == Kind::String || kind == Kind::Object) {
        out.object = makeObject(nullptr, "The container cannot make a default element");
        return out.object != nullptr;
    }
    return true;
}

void* ElementType::makeObject(const void* original, const char* failure) const
{
    // The copy factory is used only for an original when one exists. Otherwise the default factory
    // makes the object and opAssign copies into it below.
    asIScriptFunction* factory = original && copyFactory ? copyFactory : defaultFactory;
    void* object = nullptr;
    bool ran = true;
    if (factory) {
        Caller caller(engine, pacing);
        object = caller.make(factory, factory == copyFactory ? original : nullptr);
        // A failure is the script's exception, or its stop, once finished.
        ran = !caller.failed();
        caller.finish();
        // A class without a copy constructor is copied as the script library copies it.
        if (object && original && factory != copyFactory)
            ran = assignObject(object, original);
    } else {
        // Types without script factories are made by the engine, whose element code may raise in
        // the calling context.
        object = original ? engine->CreateScriptObjectCopy(const_cast<void*>(original), type)
                          : engine->CreateScriptObject(type);
        ranCode();
        // The element's own script code may have raised.
        ran = !raisedInElement(engine);
    }
    if (!ran) {
        // The half-made object is not stored.
        if (object) {
            engine->ReleaseScriptObject(object, type);
            ranCode();
        }
        return nullptr;
    }
    // Null without a raised exception gets the given text.
    if (object == nullptr)
        ScriptApi::setScriptException(failure);
    return object;
}

bool ElementType::assignObject(void* target, const void* value) const
{
    if (assignMethod) {
        Caller caller(engine, pacing);
        asQWORD ignored = 0;
        // The result is discarded: asTYPEID_INT32 only chooses the read width.
        const bool assigned = caller.call(assignMethod, target, const_cast<void*>(value), ignored, asTYPEID_INT32);
        caller.finish();
        return assigned;
    }
    engine->AssignScriptObject(target, const_cast<void*>(value), type);
    ranCode();
    return !raisedInElement(engine);
}

void ElementType::assign(Slot& slot, const void* value) const
{
    if (kind == Kind::Handle) {
        // The new handle gets its reference before the old one is released, so assigning a handle
        // to itself never frees it. memcpy reads the possibly unaligned stack slot.
        void* previous = slot.object;
        std::memcpy(&slot.object, value, sizeof slot.object);
        if (slot.object)
            engine->AddRefScriptObject(slot.object, type);
        if (previous)
            engine->ReleaseScriptObject(previous, type);
    } else if (isObject()) {
        // A failure here is left as the calling script's exception or stop.
        assignObject(slot.object, value);
    } else {
        std::memcpy(&slot.bits, value, byteSize());
    }
}

void ElementType::destroy(Slot& slot) const
{
    if (isObject() && slot.object) {
        engine->ReleaseScriptObject(slot.object, type);
        // Releasing may run the object's destructor.
        ranCode();
    }
    // Zeroed, so a second destroy does nothing.
    slot = Slot{};
}

int ElementType::compare(Slot a, Slot b, Caller& caller, bool direct) const
{
    if (isPrimitive())
        return visitPrimitive(kind, [&]<class T>(std::type_identity<T>) { return order<T>(a, b); });
    if (kind == Kind::String)
        return compareStrings(a, b);
    if (kind == Kind::Handle) {
        // The same handle is equal without any script call.
        if (a.object == b.object)
            return 0;
        // std::less gives a total order over pointers.
        if (direct)
            return std::less<void*>()(a.object, b.object) ? -1 : 1;
        // A null handle sorts before any object, without calling opCmp.
        if (a.object == nullptr || b.object == nullptr)
            return a.object == nullptr ? -1 : 1;
    }
    // Every comparison answers 0 while no opCmp exists, and the caller carries the failure.
    if (compareFunction == nullptr) {
        caller.fail("The element type has no opCmp");
        return 0;
    }
    asQWORD result = 0;
    caller.call(compareFunction, a.object, b.object, result, asTYPEID_INT32);
    // The low 32 bits read as signed, so a returned -1 stays -1.
    return static_cast<int32_t>(static_cast<uint32_t>(result));
}

bool ElementType::equal(Slot a, Slot b, Caller& caller, bool direct) const
{
    // Floats compare by value: 0.0 equals -0.0 and NaN equals nothing, unlike a bits comparison.
    if (kind == Kind::Float)
        return load<float>(a) == load<float>(b);
    if (kind == Kind::Double)
        return load<double>(a) == load<double>(b);
    // Equal bits need the unused upper bytes to be zero, as view() and makeDefault() leave them.
    if (!isObject())
        return a.bits == b.bits;
    if (kind == Kind::String)
        return compareStrings(a, b) == 0;
    if (kind == Kind::Handle) {
        if (a.object == b.object)
            return true;
        if (direct || a.object == nullptr || b.object == nullptr)
            return false;
    }
    asQWORD result = 0;
    if (equalsFunction) {
        caller.call(equalsFunction, a.object, b.object, result, asTYPEID_BOOL);
        // Only the low byte holds the bool.
        return (result & 0xFF) != 0;
    }
    // Without opEquals, equality falls back to opCmp answering 0.
    return compare(a, b, caller) == 0;
}

size_t ElementType::hash(Slot a, Caller& caller, bool direct) const
{
    switch (kind) {
    // Zero of either sign hashes to 0 because the two are equal but differ in bits.
    case Kind::Float: return load<float>(a) == 0.0f ? 0 : std::hash<uint64_t>()(a.bits);
    case Kind::Double: return load<double>(a) == 0.0 ? 0 : std::hash<uint64_t>()(a.bits);
    case Kind::String: {
        const auto* text = static_cast<const String*>(a.object);
        return std::hash<std::string_view>()(text->view());
    }
    case Kind::Handle:
    case Kind::Object: {
        // Null hashes to 0 with no script call.
        if (a.object == nullptr)
            return 0;
        if (direct && kind == Kind::Handle)
            return std::hash<void*>()(a.object);
        if (hashFunction == nullptr) {
            caller.fail("The element type has no hash()");
            return 0;
        }
        asQWORD result = 0;
        caller.call(hashFunction, a.object, nullptr, result, hashTypeId);
        // The script's hash is mixed again through std::hash.
        return std::hash<uint64_t>()(result);
    }
    default: return std::hash<uint64_t>()(a.bits);
    }
}

void sortSlots(Slot* items, size_t count, const ElementType& type, Caller& caller, bool ascending)
{
    // Primitives sort natively without the caller; other kinds go through compare(), which after a
    // failure stops running script code.
    if (type.isPrimitive())
        return visitPrimitive(type.kind,
                              [&]<class T>(std::type_identity<T>) { sortPrimitives<T>(items, count, ascending); });
    mergeSort(items, count, [&](Slot a, Slot b) {
        return ascending ? type.compare(a, b, caller) < 0 : type.compare(b, a, caller) < 0;
    });
}

void sortSlotsBy(std::vector<Slot>& items, const ElementType& type, Caller& caller, asIScriptFunction* comparator,
                 void* object, bool ascending)
{
    Comparator taking;
    std::string reason;
    // A refused comparator is reported through the caller, and the items are left untouched.
    if (!taking.describe(comparator, object, type, reason)) {
        caller.fail(reason.c_str());
        return;
    }
    mergeSort(items, [&](Slot a, Slot b) {
        int result = 0;
        if (ascending)
            caller.compare(taking, a, b, result);
        else
            caller.compare(taking, b, a, result);
        // After a failure the result stays 0, so the remaining comparisons act as ties and the
        // sort finishes.
        return result < 0;
    });
}

} // namespace qalder::ElementOps
