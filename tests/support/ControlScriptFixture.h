#pragma once

#include "app/Control.h"
#include "core/Argument.h"
#include "core/SharedPtr.h"
#include "platform/os/Clock.h"
#include "tests/support/FakeClock.h"
#include "tests/support/ScriptFixture.h"

#include <angelscript.h>

#include <cstdint>

namespace qalder::test {

/// A Control on a clock the test moves, handed to the script's "void main(Control@)".
class ControlScriptFixture : public ScriptFixture
{
protected:
    void SetUp() override
    {
        fakeNow = 1000;
        setClockSource(&fakeClock);
        control = SharedPtr<Control>(new Control());
    }
    void TearDown() override
    {
        if (module_)
            module_->Discard();
        control.reset();
        setClockSource(nullptr);
    }

    /// Builds the code and runs main with the Control; false when main failed.
    bool runMain(const char* code)
    {
        if (build(code) < 0)
            return false;
        Argument argument(static_cast<qRefBase*>(control.get()));
        return host->executeScriptFunction(module_->GetFunctionByDecl("void main(Control@)"), nullptr, &argument, 1);
    }
    /// One frame of dt milliseconds; false once the game quit.
    bool frame(uint32_t dt)
    {
        fakeNow += dt;
        return control->step();
    }
    template <class T> T global(const char* name) const
    {
        return *static_cast<T*>(module_->GetAddressOfGlobalVar(module_->GetGlobalVarIndexByName(name)));
    }

    SharedPtr<Control> control;
};

} // namespace qalder::test
