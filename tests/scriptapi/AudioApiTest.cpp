/*
 * Runs script snippets against the OpenAL bindings with the null driver, so no output device is
 * needed. The constructor picks that driver through the environment and installs the resource
 * loaders that let a ResourcePool load the WAV file; the destructor removes the installer so later
 * fixtures start without it. prelude() writes a short WAV file into the fixture's temporary folder
 * and returns script globals: a device, a scene, a context on that scene, a pool and the loaded
 * sound, which expectResults receives with each set of cases.
 */
#include "loaders/ResourceLoaders.h"
#include "resources/ResourcePool.h"
#include "tests/support/ScriptFixture.h"
#include "tests/support/SoundFiles.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace qalder;

using qalder::test::SnippetCase;
using qalder::test::TempDir;
using qalder::test::wavFile;

namespace {

/// Scripts with a device, a scene with its context and a short WAV file to play.
class AudioApiTest : public test::ScriptFixture
{
protected:
    // Headless: the null backend plays without an output device.
    AudioApiTest()
    {
        // Must be in place before the script creates the device; the third argument replaces any
        // value already set.
        setenv("ALSOFT_DRIVERS", "null", 1);
        setResourceLoaderInstaller(&registerResourceLoaders);
    }
    ~AudioApiTest() override { setResourceLoaderInstaller(nullptr); }

    std::string prelude()
    {
        // Each call writes the file again at the same path; the path is then spliced into the
        // script as a string literal.
        const std::string path = dir.write("beep.wav", wavFile(1, 1, 22050, 16, std::string(2000, '\x20'))).string();
        return "OpenALDevice@ device = OpenALDevice();\n"
               "Scene scene(Partition());\n"
               "OpenALContext@ context = device.createContext(scene);\n"
               "ResourcePool pool;\n"
               "Sound@ beep = pool.getSound(\"" +
               path + "\");\n";
    }

    TempDir dir;
};

TEST_F(AudioApiTest, ScriptsReachDeviceContextListenerAndSources)
{
    // The last case expects the text of a script exception, marked by the leading "!", rather than
    // a returned string.
    const SnippetCase cases[] = {
        {"the same listener twice", "return String(context.getListener() is context.getListener());", "true"},
        {"a source outside any scene plays",
         "OpenALSource@ s = context.createSource(); s.setPosition(1, 2, 3);"
         " return String(s.play(beep)) + \" \" + String(s.scene is null);",
         "true true"},
        {"a null sound", "return String(context.createSource().play(null));", "false"},
        {"loop, volume, pause, resume, stop",
         "OpenALSource@ s = context.createSource(); s.loop = true; s.volume = 0.5f; s.play(beep);"
         " s.pause(); s.resume(); s.stop(); return \"done\";",
         "done"},
        {"source casts",
         "OpenALSource@ s = context.createSource(); Entity@ e = s; Object@ o = s;"
         " return String(cast<OpenALSource>(e) is s) + \" \" + String(cast<OpenALSource>(o) is s) + \" \""
         " + String(cast<OpenALListener>(e) is null) + \" \" + String(cast<OpenALSource>(Object()) is null);",
         "true true true true"},
        {"listener casts",
         "OpenALListener@ l = context.getListener(); Entity@ e = l;"
         " return String(cast<OpenALListener>(e) is l) + \" \" + String(cast<OpenALSource>(e) is null);",
         "true true"},
        {"the listener follows its entity",
         "OpenALListener@ l = context.getListener(); l.setPosition(4, 5, 6); Vector3 p = l.position;"
         " return String(p.x) + \",\" + String(p.y) + \",\" + String(p.z);",
         "4,5,6"},
        {"a context without a scene", "device.createContext(null); return \"no\";",
         "!Cannot create a sound context without a scene"},
    };
    expectResults(cases, prelude());
}

TEST_F(AudioApiTest, TheContextLivesAsLongAsItsScene)
{
    // A scene built inside the call has no holder once createContext returns, so the context comes
    // back null; a scene held in a local keeps its context able to play.
    const SnippetCase cases[] = {
        {"a context of a scene the script holds",
         "Scene held(Partition()); OpenALContext@ made = device.createContext(held);"
         " return String(made.createSource().play(beep));",
         "true"},
        {"a context of a scene nobody holds", "return String(device.createContext(Scene(Partition())) is null);",
         "true"},
    };
    expectResults(cases, prelude());
}

} // namespace
