/*
 * Checks that an ASScriptHandle keeps a script object alive through the reference it takes over,
 * returns that object from acquire with a reference the caller must release, and lets the object
 * die once the handle goes; a handle made from null acquires null.
 */
#include "script/ASScriptHandle.h"

#include "tests/support/ScriptFixture.h"

#include <angelscript.h>
#include <gtest/gtest.h>

using namespace qalder;

namespace {

using ASScriptHandleTest = test::ScriptFixture;

TEST_F(ASScriptHandleTest, HoldsItsObjectUntilItIsDestroyed)
{
    ASSERT_GE(build("class Ref : iRefObj {}\niRefObj@ make() { return Ref(); }"), 0);
    Argument result(static_cast<void*>(nullptr));
    ASSERT_TRUE(
        host->executeScriptFunction(module_->GetFunctionByDecl("iRefObj@ make()"), nullptr, nullptr, 0, &result));
    auto* object = static_cast<asIScriptObject*>(result.object);
    // The reference the handle takes over, as a script passing the object would give it.
    object->AddRef();
    // Unpreparing the context gives up the returned value's own reference, so the reference taken
    // above is the last one, as the check after reset needs.
    host->getContext()->Unprepare();
    // The weak-reference flag turns true once the object is destroyed; it gets its own reference
    // so it can still be read after that.
    asILockableSharedBool* dead = engine()->GetWeakRefFlagOfScriptObject(object, object->GetObjectType());
    dead->AddRef();

    SharedPtr<ASScriptHandle> handle(new ASScriptHandle(object));
    asIScriptObject* again = handle->acquire();
    EXPECT_EQ(again, object);
    again->Release();
    EXPECT_FALSE(dead->Get());
    handle.reset();
    EXPECT_TRUE(dead->Get()) << "the handle held the last reference";
    dead->Release();

    SharedPtr<ASScriptHandle> empty(new ASScriptHandle(nullptr));
    EXPECT_EQ(empty->acquire(), nullptr);
}

} // namespace
