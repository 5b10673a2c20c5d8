/*
 * Tests the two object loaders. Through a ResourcePool with the registered loaders, OBJLoader
 * turns any file, even an empty one, into a Model with no surfaces, and a second request gives a
 * new instance without logging. qObjLoader is driven directly on files of chunks built by the
 * header helper. For every case it returns no object, and it logs a reason only for some faults. A
 * missing file is checked too, and so is an ObjectFactory that reaches the qObj loader through the
 * installer.
 */
#include "loaders/ObjectLoaders.h"
#include "loaders/ResourceLoaders.h"
#include "loaders/obj/OBJLoader.h"
#include "loaders/obj/QObjLoader.h"
#include "resources/Model.h"
#include "resources/ResourcePool.h"
#include "scene/ObjectFactory.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace qalder;
using qalder::test::LogCapture;
using qalder::test::TempDir;

namespace {

/// A little-endian chunk header: id, then a length that counts the header itself.
std::string header(uint16_t id, uint32_t length)
{
    std::string bytes;
    // The id and the length are written low byte first. For example, header(0xF00D, 6) gives the
    // six bytes 0D F0 06 00 00 00, a chunk with no body.
    bytes += char(id & 0xFF);
    bytes += char(id >> 8);
    for (int i = 0; i < 4; ++i)
        bytes += char((length >> (8 * i)) & 0xFF);
    return bytes;
}

} // namespace

TEST(OBJLoader, AnyFileGivesAnEmptyModelThatThePoolCaches)
{
    TempDir dir;
    std::string path = dir.write("mesh.obj", "").string();
    SharedPtr<ResourcePool> pool(new ResourcePool());
    registerResourceLoaders(*pool);
    SharedPtr<Model> first = pool->getModel(String(path.c_str()));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->surfaces.count(), 0u);
    // Again: an instance of the cached blueprint, so no refused registration is reported.
    LogCapture log;
    SharedPtr<Model> second = pool->getModel(String(path.c_str()));
    ASSERT_TRUE(second);
    // Different pointers show that each request is handed its own instance.
    EXPECT_NE(second.get(), first.get());
    EXPECT_EQ(log.text(), "");
}

TEST(qObjLoader, EveryFileGivesNoObjectAndMalformedOnesSayWhy)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        /// The line logged after "qObjLoader: ", with PATH for the file's path; empty for none.
        std::string line;
    };
    // An 8-byte chunk: its 6-byte header plus the body bytes 00 01. The bad object header case
    // swaps the body to 01 00.
    const std::string objectHeaderOk = header(0xF001, 8) + std::string("\0\1", 2);
    // A main length counts its own 6 bytes and the chunks it holds. For example, 6 + 6 + 10 covers
    // an empty 0xF100 chunk and a 10-byte chunk whose body is abcd. Cut-short and oversized cases
    // are expected to log nothing.
    const Case cases[] = {
        {"main chunk only", header(0xF00D, 6), ""},
        {"valid object header", header(0xF00D, 6 + 8) + objectHeaderOk, ""},
        {"model chunk and skipped chunk", header(0xF00D, 6 + 6 + 10) + header(0xF100, 6) + header(0x1234, 10) + "abcd",
         ""},
        {"wrong main id", header(0xF00E, 6), "PATH: Invalid qObj file!"},
        {"main length 0", header(0xF00D, 0), "PATH: Invalid qObj file!"},
        {"three bytes", std::string("\x0D\xF0\x06", 3),
         "Failed reading chunks from qObj file: PATH Read beyond End of File"},
        {"empty file", "", "Failed reading chunks from qObj file: PATH Read beyond End of File"},
        {"bad object header", header(0xF00D, 6 + 8) + header(0xF001, 8) + std::string("\1\0", 2),
         "PATH: Failed parsing main chunk"
         "No Error"},
        {"object header cut short", header(0xF00D, 6 + 8) + header(0xF001, 8), ""},
        {"sub-chunk cut short", header(0xF00D, 100) + header(0x1234, 50) + "xy", ""},
        {"sub-chunk header cut short", header(0xF00D, 100) + std::string("\x01\x00\x05", 3), ""},
        {"huge lengths", header(0xF00D, 0xFFFFFFFF) + header(0x1234, 0xFFFFFFFF) + header(0x1234, 0xFFFFFFFF), ""},
        {"zero-length sub-chunks", header(0xF00D, 0xFFFFFFFF) + header(0x1234, 0) + header(0x1234, 0), ""},
        {"main length below its header", header(0xF00D, 3) + header(0x1234, 2), ""},
    };
    TempDir dir;
    qObjLoader loader(nullptr);
    // Each case gets its own file, so a logged path points to its case.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.write("case" + std::to_string(n++) + ".qobj", c.bytes).string();
        LogCapture log;
        // load returns no object for any case, valid or not.
        EXPECT_FALSE(loader.load(String(path.c_str())));
        std::string expected;
        if (!c.line.empty()) {
            std::string line = c.line;
            // The loader logs the full path, so PATH is replaced by this case's real path before
            // the comparison.
            line.replace(line.find("PATH"), 4, path);
            expected = "qObjLoader: " + line + "\n";
        }
        EXPECT_EQ(log.text(), expected);
    }
}

TEST(qObjLoader, MissingFileIsAnError)
{
    TempDir dir;
    std::string path = (dir / "absent.qobj").string();
    qObjLoader loader(nullptr);
    LogCapture log;
    EXPECT_FALSE(loader.load(String(path.c_str())));
    // A missing file is reported as an ERROR line that names the path.
    EXPECT_TRUE(
        log.hasLine("ERROR - qObjLoader::load: Failed to open " + path + ". File could not be found or access denied"));
}

TEST(qObjLoader, FactoriesGetItForQObjFilesThroughTheInstaller)
{
    // The installer is set before the factory is made and cleared at the end, so the global
    // setting does not reach other tests.
    setObjectLoaderInstaller(&registerObjectLoaders);
    ObjectFactory factory;
    TempDir dir;
    // An upper-case extension together with a wrong main id: the qObj warning shows that the
    // factory chose that loader anyway.
    std::string path = dir.write("level.QOBJ", header(0xF00E, 6)).string();
    LogCapture log;
    EXPECT_FALSE(factory.Load(String(path.c_str())));
    EXPECT_TRUE(log.hasLine("qObjLoader: " + path + ": Invalid qObj file!"));
    setObjectLoaderInstaller(nullptr);
}
