/*
 * Tests the text material loader through a ResourcePool with the registered loaders. Each test
 * runs in a fresh folder that the fixture fills with shader files and a small TGA image. Shader
 * and texture paths in a material resolve against the material's own folder. The tests cover the
 * parsing of the keys and their values, refusals whose log fragments must appear in order, the
 * rule that textures come only from images, and the binary form, which throws. They also cover a
 * stream that fails mid-read, and every truncation of a valid file.
 */
#include "loaders/material/QMATLoader.h"
#include "core/BinaryReader.h"
#include "core/Error.h"
#include "loaders/ResourceLoaders.h"
#include "resources/Material.h"
#include "resources/ResourcePool.h"
#include "resources/ShaderSet.h"
#include "resources/Texture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/LogMatch.h"
#include "tests/support/TempDir.h"
#include "tests/support/TinyImages.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

using namespace qalder;
using qalder::test::LogCapture;
using qalder::test::TempDir;
using qalder::test::tinyTga;

namespace {

// Each test gets its own folder and pool. The files written here are the ones the materials name:
// a shader under shaders/, two shaders beside the materials, and an image.
class QMATLoaderTest : public testing::Test
{
protected:
    QMATLoaderTest()
    {
        registerResourceLoaders(pool);
        dir.write("mat/shaders/a.vert", "void main() {}");
        dir.write("mat/b.geom", "");
        dir.write("mat/c.frag", "");
        // The image is 2 pixels wide, which the texture checks rely on.
        dir.write("mat/img.tga", tinyTga());
    }
    /// Writes the material under mat/ and returns its id.
    String material(const std::string& name, const std::string& text)
    {
        // The full path of the written file serves as the material id.
        return String(dir.write("mat/" + name, text).string().c_str());
    }
    // Ends with a slash, like the prefix the loader puts on relative names.
    std::string folder() { return (dir / "mat/").string(); }

    TempDir dir;
    SharedPtr<ResourcePool> heldPool{new ResourcePool()};
    // heldPool keeps the pool alive while the tests use a plain reference. Members initialize in
    // declaration order, so heldPool is set before this reference.
    ResourcePool& pool = *heldPool;
};

TEST_F(QMATLoaderTest, ReadsEveryKey)
{
    // The lines try spaces around '=', quotes, a CR before the line feed, full and short key
    // names, a texture that does not exist, a key with no value, a lower-case key, a comment and a
    // blank line.
    String id = material("x.qmat", "QMA\n"
                                   "  V = \"shaders/a.vert\"\r\n"
                                   "Geometry=b.geom\n"
                                   "F=c.frag\n"
                                   "T=Skin\n"
                                   "M=additive\n"
                                   "Diffuse=img.tga\n"
                                   "DiffuseMap = \"img.tga\"\n"
                                   "D=missing.tga\n"
                                   "D\n"
                                   "v=ignored.vert\n"
                                   "# comment\n"
                                   "\n"
                                   "V=shaders/a.vert"); // the last line needs no line feed
    SharedPtr<Material> m = pool.getMaterial(id);
    ASSERT_TRUE(m);
    // The loader gives the material no name.
    EXPECT_TRUE(m->name.isEmpty());
    EXPECT_EQ(m->type, qMT_SKIN);
    EXPECT_EQ(m->mode, DM_ADDITIVE);
    ASSERT_TRUE(m->shaderSet);
    const auto& shaders = m->shaderSet->shaders;
    // There are four shaders: both V lines, Geometry and F. The lower-case v line adds none. The
    // shaders keep file order, so their stages run 1, 2, 3, 1.
    ASSERT_EQ(shaders.count(), 4u);
    EXPECT_EQ(shaders[0]->name, String((folder() + "shaders/a.vert").c_str()));
    EXPECT_EQ(shaders[0]->stage, 1);
    EXPECT_EQ(shaders[1]->stage, 2);
    EXPECT_EQ(shaders[2]->stage, 3);
    EXPECT_EQ(shaders[3]->stage, 1);
    // Diffuse and DiffuseMap give two entries that share one texture object. D=missing.tga and the
    // bare D add nothing and do not fail the load.
    ASSERT_EQ(m->textures.count(), 2u);
    EXPECT_EQ(m->textures[0].texture.get(), m->textures[1].texture.get());
    EXPECT_EQ(m->textures[0].texture->getWidth(), 2u);
    EXPECT_TRUE(m->textures[0].transform == identityTransform);

    // Not registered: every request reads the file and makes its own shaders.
    SharedPtr<Material> again = pool.getMaterial(id);
    ASSERT_TRUE(again);
    EXPECT_NE(again.get(), m.get());
    EXPECT_NE(again->shaderSet->shaders[0].get(), shaders[0].get());
}

TEST_F(QMATLoaderTest, ModeAndTypeValues)
{
    struct Case
    {
        const char* line;
        qDrawMode mode;
        qMaterialType type;
    };
    // Values match regardless of case but must be whole words, so ADD, SKINNED and a key with no
    // value leave the defaults DM_NORMAL and MT_OPAQUE.
    const Case cases[] = {
        {"M=EMISSIVE", DM_EMISSIVE, MT_OPAQUE},
        {"M=ADD", DM_NORMAL, MT_OPAQUE},
        {"M", DM_NORMAL, MT_OPAQUE},
        {"T=transparent", DM_NORMAL, MT_TRANSPARENT},
        {"T=Translucent", DM_NORMAL, MT_TRANSLUCENT},
        {"T=SKINNED", DM_NORMAL, MT_OPAQUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        SharedPtr<Material> m = pool.getMaterial(material("m.qmat", std::string("QMA\n") + c.line + "\n"));
        ASSERT_TRUE(m);
        EXPECT_EQ(m->mode, c.mode);
        EXPECT_EQ(m->type, c.type);
        ASSERT_TRUE(m->shaderSet); // empty, not null
        EXPECT_EQ(m->shaderSet->shaders.count(), 0u);
    }
}

TEST_F(QMATLoaderTest, RefusedFilesWarnAndLoadNothing)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::vector<std::string> lines;
    };
    // The fragments leave out the per-run folder path. Files shorter than the magic or with a
    // wrong magic are not materials. Other failures report which part failed, and a missing shader
    // refuses the whole material.
    const Case cases[] = {
        {"empty", "", {"WARNING - QMATLoader::Load: ", " is not a Qalder Material File"}},
        {"two bytes", "QM", {"WARNING - QMATLoader::Load: ", " is not a Qalder Material File"}},
        {"wrong magic", "XYA\n", {"WARNING - QMATLoader::Load: ", " is not a Qalder Material File"}},
        {"unknown form", "QMC\n", {"WARNING - qMATLoader::Load: Failed loading parts of "}},
        {"missing shader",
         "QMA\nT=SKIN\nF=nothere.frag\nV=shaders/a.vert\n",
         {"ERROR - qMATLoader::parseShaderLine :", "nothere.frag doesn't exist!",
          "WARNING - qMATLoader::Load: Failed loading parts of ", "r.qmat: the shader ",
          "nothere.frag doesn't exist\n"}},
        {"shader line without '='",
         "QMA\nVshaders/a.vert\n",
         {"ERROR - qMATLoader::parseShaderLine : invalid shader line!", "Vshaders/a.vert doesn't exist!"}},
        {"shader naming a folder", "QMA\nV=shaders\n", {"shaders doesn't exist!"}},
        {"shader line with an empty value", "QMA\nF=\n", {"mat/ doesn't exist!"}},
        {"line over 511 characters",
         "QMA\nT=SKIN\n" + std::string(600, 'x') + "\n",
         {"WARNING - qMATLoader::Load: Failed loading parts of ",
          "r.qmat: a line is longer than 511 characters, or reading failed\n"}},
        {"over-long line without line feed",
         "QMA\n" + std::string(512, 'y'),
         {"WARNING - qMATLoader::Load: Failed loading parts of "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        String id = material("r.qmat", c.text);
        LogCapture log;
        EXPECT_FALSE(pool.getMaterial(id));
        // holdsInOrder needs every fragment, one after another, in the captured text.
        EXPECT_TRUE(test::holdsInOrder(log.text(), c.lines));
    }
    // A line of exactly 511 characters is still a line.
    EXPECT_TRUE(pool.getMaterial(material("ok.qmat", "QMA\n#" + std::string(510, 'z') + "\nT=SKIN")));
}

TEST_F(QMATLoaderTest, TexturesComeOnlyFromImages)
{
    // other.qmat is itself a valid material that names the image, and it still gives no texture.
    material("other.qmat", "QMA\nD=img.tga\n");
    // Naming itself recursed through the pool until the stack ran out; two such lines took
    // exponential time. Neither it nor another material is a texture.
    String id = material("self.qmat", "QMA\nD=self.qmat\nDiffuse=self.qmat\nD=other.qmat\nD=img.tga\n");
    LogCapture log;
    SharedPtr<Material> m = pool.getMaterial(id);
    std::string text = log.text();
    ASSERT_TRUE(m);
    // Only the image line gives a texture. Each material line logs an error and is skipped without
    // failing the load.
    ASSERT_EQ(m->textures.count(), 1u);
    EXPECT_EQ(m->textures[0].texture->getWidth(), 2u);
    EXPECT_TRUE(
        test::holdsInOrder(text, {"ERROR - qMATLoader::parseTextureLine : " + folder() + "self.qmat is not an image",
                                  "self.qmat is not an image", "other.qmat is not an image"}))
        << text;
}

TEST_F(QMATLoaderTest, BinaryFormIsAFatalError)
{
    String id = material("b.qmat", "QMB");
    // The binary magic throws QalderException out of getMaterial rather than returning null. The
    // next load shows the pool still works, and that the bare magic with no line feed is a valid
    // empty material.
    EXPECT_THROW(pool.getMaterial(id), QalderException);
    EXPECT_TRUE(pool.getMaterial(material("a.qmat", "QMA")));
}

/// Serves its text, then fails as a broken device would.
class FailingBuffer : public std::streambuf
{
public:
    explicit FailingBuffer(std::string text) : text_(std::move(text))
    {
        // The whole text is the get area at once, so underflow runs only after it is used up. It
        // then throws instead of reporting end of file.
        setg(text_.data(), text_.data(), text_.data() + text_.size());
    }

protected:
    int_type underflow() override { throw std::runtime_error("read error"); }

private:
    std::string text_;
};

TEST_F(QMATLoaderTest, ReadErrorEndsTheLoad)
{
    // The text stops mid-line, so reading the last line reaches underflow.
    FailingBuffer buffer("QMA\nT=SKIN\nM=ADDI");
    std::istream stream(&buffer);
    QMATLoader loader(&pool);
    LogCapture log;
    // The exception does not escape Load; it becomes a failed load and a warning that names the
    // stream.
    EXPECT_FALSE(loader.Load(stream, "broken.qmat"));
    EXPECT_NE(log.text().find("Failed loading parts of broken.qmat"), std::string::npos);
}

TEST_F(QMATLoaderTest, CutAndDamagedFilesLoadOnlyWhatTheyHold)
{
    const std::string full = "QMA\nV=shaders/a.vert\nD=img.tga\nT=SKIN\nM=ADDITIVE\n";
    // Bytes 4 to 19 are the shader line up to its line feed.
    const size_t shaderLine = 4, shaderLineEnd = 20;
    // Every prefix from empty to the full file is tried. For example, length 10 cuts the shader
    // path to shad and fails, while length 25 cuts the texture line to D=im and only drops the
    // texture.
    for (size_t length = 0; length <= full.size(); ++length) {
        SCOPED_TRACE(length);
        SharedPtr<Material> m = pool.getMaterial(material("cut.qmat", full.substr(0, length)));
        // Too short for the magic, or a shader path cut short: nothing loads.
        const bool loads = length >= 3 && !(length > shaderLine && length < shaderLineEnd);
        EXPECT_EQ(bool(m), loads);
    }

    // A zero byte ends the shader path early: that shader is missing, so the material too.
    std::string damaged = full;
    // Byte 10 falls inside the shader path, so the logged path ends at mat/shad.
    damaged[10] = '\0';
    damaged[20] = '\xff';
    LogCapture log;
    EXPECT_FALSE(pool.getMaterial(material("damaged.qmat", damaged)));
    EXPECT_TRUE(test::holdsInOrder(log.text(), {"mat/shad doesn't exist!", "Failed loading parts of "}));
}

} // namespace
