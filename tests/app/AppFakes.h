#pragma once

#include "app/Renderer.h"
#include "app/ScriptEngine.h"
#include "app/WindowHandle.h"
#include "core/Argument.h"
#include "core/String.h"
#include "scene/IScene.h"
#include "tests/support/CallbackDelegate.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qalder {

// The app tests and listen() below subscribe test delegates.
using test::CallbackDelegate;

/// Stand-ins for the neighbours the application shell talks to, each writing what it is asked
/// into a shared trace.
using Trace = std::vector<std::string>;

class FakeScene : public IScene
{
public:
    FakeScene(std::string name, Trace& trace) : name_(std::move(name)), trace_(trace) {}
    void step(float dt) override
    {
        trace_.push_back(name_);
        lastDt = dt;
        if (onStep)
            onStep();
    }

    float lastDt = -1.0f;
    std::function<void()> onStep;

private:
    std::string name_;
    Trace& trace_;
};

class FakeRenderer : public Renderer
{
public:
    FakeRenderer(Trace& trace, bool& destroyed) : trace_(trace), destroyed_(destroyed) {}
    ~FakeRenderer() override { destroyed_ = true; }
    void render() override { trace_.push_back("render"); }
    void flushCache() override {}
    void waitRender() override { trace_.push_back("waitRender"); }
    void releaseFrames() override { trace_.push_back("releaseFrames"); }
    Window* createWindow(uint32_t, uint32_t, bool) override { return nullptr; }

private:
    Trace& trace_;
    bool& destroyed_;
};

/// A script host whose answers the test chooses; the hook runs at every update.
class FakeHost : public ScriptEngine
{
public:
    struct Script
    {
        bool loads = true;
        std::function<void(qRefBase* control)> main;
        std::function<void()> update;
        /// Called on the thread that asks the host to stop.
        std::function<void()> stop;
        /// Whether the host reports script errors; none when empty.
        std::function<bool()> failed;
        /// Whether the host reports a script cut off by a stop; none when empty.
        std::function<bool()> cutOff;
        Trace trace;
        bool destroyed = false;
    };

    explicit FakeHost(Script& script) : script_(script) {}
    ~FakeHost() override { script_.destroyed = true; }

    bool loadScriptFile(const String& path) override
    {
        script_.trace.push_back(std::string("load ") + path.c_str());
        return script_.loads;
    }
    bool runScriptFunction(const String& declaration, Argument* arguments, uint32_t count, Argument* result) override
    {
        bool controlArgument = count == 1 && arguments[0].type == AT_REFOBJECT && result == nullptr;
        script_.trace.push_back(std::string("run ") + declaration.c_str() + (controlArgument ? " with Control" : ""));
        if (script_.main && controlArgument)
            script_.main(arguments[0].reference.get());
        return true;
    }
    bool hasScriptFunction(const String& /*declaration*/) const override { return true; }
    bool hasScriptFailed() const override { return script_.failed && script_.failed(); }
    bool wasScriptCutOff() const override { return script_.cutOff && script_.cutOff(); }
    void requestStop() override
    {
        if (script_.stop)
            script_.stop();
    }
    void update() override
    {
        script_.trace.push_back("update");
        if (script_.update)
            script_.update();
    }

    /// The script of the next host the factory makes.
    static Script* next;
    static SharedPtr<ScriptEngine> make() { return SharedPtr<ScriptEngine>(new FakeHost(*next)); }

private:
    Script& script_;
};
inline FakeHost::Script* FakeHost::next = nullptr;

/// Records the platform operations a Window forwards.
class FakeWindowHandle : public WindowHandle
{
public:
    explicit FakeWindowHandle(Trace& trace) : trace_(trace) {}
    void setVSync(bool enabled) override { trace_.push_back(std::string("vsync ") + (enabled ? "on" : "off")); }
    void setGrabInput(bool grab) override { trace_.push_back(std::string("grab ") + (grab ? "on" : "off")); }
    void setCursorPos(int x, int y) override
    {
        trace_.push_back("cursor " + std::to_string(x) + " " + std::to_string(y));
    }
    void open() override { trace_.push_back("open"); }
    void close() override { trace_.push_back("close"); }
    bool isOpen() override { return true; }
    void recreateFramebuffers(unsigned width, unsigned height) override
    {
        trace_.push_back("framebuffers " + std::to_string(width) + "x" + std::to_string(height));
    }
    unsigned getDisplayIndex() override { return 2; }

private:
    Trace& trace_;
};

/// One argument as the trace shows it: its kind's letter and value (u unsigned, i int, b byte,
/// B unsigned byte, f float, @ an engine object).
inline std::string describe(const Argument& argument)
{
    switch (argument.type) {
    case AT_UINT: return "u" + std::to_string(argument.uIntVal);
    case AT_INT: return "i" + std::to_string(argument.intVal);
    case AT_BYTE: return "b" + std::to_string(argument.byteVal);
    case AT_UBYTE: return "B" + std::to_string(argument.uByteVal);
    case AT_FLOAT: return "f" + std::to_string(argument.floatVal);
    case AT_REFOBJECT: return argument.reference ? "@" : "@null";
    default: return "?";
    }
}

/// Adds a delegate that writes the label and the arguments of every fire into the trace.
template <class EventType> void listen(EventType& event, const std::string& label, Trace& trace)
{
    event += CallbackDelegate::make(label, [label, &trace](Argument* arguments, uint32_t count) {
        std::string line = label;
        for (uint32_t i = 0; i < count; ++i)
            line += " " + describe(arguments[i]);
        trace.push_back(line);
        return true;
    });
}

} // namespace qalder
