// The choice of fallback materials, made on the game thread while a frame is collected.
#include "render/frontend/DefaultMaterials.h"
#include "core/EngineConfig.h"
#include "core/Error.h"
#include "loaders/ResourceLoaders.h"
#include "render/frontend/Collector.h"
#include "resources/ResourcePool.h"
#include "resources/ShaderSet.h"
#include "resources/Texture.h"
#include "scene/DirectionalLight.h"
#include "scene/Partition.h"
#include "scene/PointLight.h"
#include "scene/Scene.h"
#include "scene/SpotLight.h"
#include "tests/render/FrameTestUtil.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace qalder;
using namespace qalder::test;

namespace {

using Slot = DefaultMaterials::Slot;

/// A material that draws with a shader set of its own.
SharedPtr<Material> programmed()
{
    // A shader set of its own lets a test tell which slot a surface's program came from by
    // comparing pointers.
    SharedPtr<Material> material(new Material(MT_OPAQUE));
    material->setShaderSet(new ShaderSet());
    return material;
}

class DefaultMaterialsTest : public FrameTest
{
protected:
    /// Every slot holds a material with a shader set of its own.
    void fillAll()
    {
        // Every slot is filled, so no selection in the test fails for lack of a default.
        for (uint32_t i = 0; i < DefaultMaterials::SlotCount; ++i)
            defaults.set(static_cast<Slot>(i), programmed());
    }
    ShaderSet* setOf(Slot slot) const { return defaults.get(slot)->shaderSet.get(); }

    DefaultMaterials defaults;
};

} // namespace

// The table maps material type, draw mode and the presence of textures to the slot that
// fallbackSlot returns.
TEST_F(DefaultMaterialsTest, FallbackFollowsModeTypeAndTextureSlots)
{
    struct Case
    {
        const char* name;
        bool hasMaterial;
        int type;
        int mode;
        bool textured;
        Slot expected;
    };
    // Some cases fall back to DeferredOpaqueMat: an untextured transparent material, a textured
    // translucent one in normal mode, and mode 7. A textured skin in emissive mode falls back to
    // UnlitMat.
    const Case cases[] = {
        {"no material", false, 0, 0, false, Slot::DeferredOpaqueMat},
        {"normal opaque untextured", true, MT_OPAQUE, DM_NORMAL, false, Slot::DeferredOpaqueMat},
        {"normal opaque textured", true, MT_OPAQUE, DM_NORMAL, true, Slot::DeferredTextureMat},
        {"normal transparent untextured", true, MT_TRANSPARENT, DM_NORMAL, false, Slot::DeferredOpaqueMat},
        {"normal transparent textured", true, MT_TRANSPARENT, DM_NORMAL, true, Slot::DeferredTransparentMat},
        {"normal skin untextured", true, qMT_SKIN, DM_NORMAL, false, Slot::DeferredSkinMat},
        {"normal skin textured", true, qMT_SKIN, DM_NORMAL, true, Slot::DeferredSkinTextureMat},
        {"normal translucent textured", true, MT_TRANSLUCENT, DM_NORMAL, true, Slot::DeferredOpaqueMat},
        {"additive untextured", true, MT_OPAQUE, DM_ADDITIVE, false, Slot::UnlitMat},
        {"additive opaque textured", true, MT_OPAQUE, DM_ADDITIVE, true, Slot::UnlitTextureMat},
        {"emissive transparent textured", true, MT_TRANSPARENT, DM_EMISSIVE, true, Slot::UnlitTransparentMat},
        {"emissive translucent textured", true, MT_TRANSLUCENT, DM_EMISSIVE, true, Slot::UnlitTranslucentMat},
        {"emissive skin textured", true, qMT_SKIN, DM_EMISSIVE, true, Slot::UnlitMat},
        {"unknown mode", true, MT_OPAQUE, 7, true, Slot::DeferredOpaqueMat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SharedPtr<Material> material;
        if (c.hasMaterial) {
            material = makeMaterial(c.type, c.mode);
            // A texture entry with an empty texture pointer is enough to take the textured slot in
            // these cases.
            if (c.textured)
                material->textures.add(TextureInfo{Transform(), SharedPtr<Texture>()});
        }
        // fallbackSlot is static and accepts a null material, which selects DeferredOpaqueMat.
        EXPECT_EQ(DefaultMaterials::fallbackSlot(material.get()), c.expected);
    }
}

// A script that changes one such surface's material changes only that surface.
TEST_F(DefaultMaterialsTest, SurfaceWithoutMaterialTakesACopyOfTheDefaultOfItsOwn)
{
    fillAll();
    const SharedPtr<Material>& fallback = defaults.get(Slot::DeferredOpaqueMat);
    // The fallback's colour is set before selection so the check below can tell that the copy
    // carries it.
    fallback->color = Color(0.25f, 0.5f, 0.75f, 1.0f);
    SharedPtr<Surface> surface = makeSurface(makeTriangleMesh(), SharedPtr<Material>());
    SharedPtr<Surface> other = makeSurface(makeTriangleMesh(), SharedPtr<Material>());
    EXPECT_TRUE(defaults.selectMaterial(*surface, nullptr));
    EXPECT_TRUE(defaults.selectMaterial(*other, nullptr));
    ASSERT_TRUE(surface->material);
    // The surface gets a new material rather than the fallback object itself, and the second
    // surface gets a different one.
    EXPECT_NE(surface->material.get(), fallback.get());
    EXPECT_NE(surface->material.get(), other->material.get());
    EXPECT_EQ(surface->material->shaderSet.get(), setOf(Slot::DeferredOpaqueMat));
    expectColor(surface->material->color, Color(0.25f, 0.5f, 0.75f, 1.0f));

    // Changing the copy's colour and mode leaves the fallback and the other surface's copy as they
    // were.
    surface->material->color = Color(1.0f, 0.0f, 0.0f, 1.0f);
    surface->material->set_mode(DM_EMISSIVE);
    expectColor(fallback->color, Color(0.25f, 0.5f, 0.75f, 1.0f));
    expectColor(other->material->color, Color(0.25f, 0.5f, 0.75f, 1.0f));
    EXPECT_EQ(fallback->mode, DM_NORMAL);

    // Chosen once: the copy stays the surface's own.
    Material* own = surface->material.get();
    // A second selection keeps the same copy instead of making another one.
    defaults.selectMaterial(*surface, nullptr);
    EXPECT_EQ(surface->material.get(), own);
}

TEST_F(DefaultMaterialsTest, MaterialWithoutShaderSetTakesTheDefaultsProgramAndKeepsTheRest)
{
    fillAll();
    SharedPtr<Material> own = makeMaterial(MT_TRANSPARENT, DM_EMISSIVE);
    own->color = Color(0.5f, 0.5f, 0.5f, 0.5f);
    own->textures.add(TextureInfo{Transform(), SharedPtr<Texture>()});
    SharedPtr<Surface> surface = makeSurface(makeTriangleMesh(), own);

    // A textured, transparent, emissive material keeps its own object, colour and mode, and takes
    // UnlitTransparentMat's shader set.
    defaults.selectMaterial(*surface, nullptr);
    EXPECT_EQ(surface->material.get(), own.get());
    EXPECT_EQ(own->shaderSet.get(), setOf(Slot::UnlitTransparentMat));
    expectColor(own->color, Color(0.5f, 0.5f, 0.5f, 0.5f));
    EXPECT_EQ(own->mode, DM_EMISSIVE);

    // The first choice stays: a later forced material no longer applies.
    defaults.selectMaterial(*surface, defaults.get(Slot::PickingMat).get());
    EXPECT_EQ(own->shaderSet.get(), setOf(Slot::UnlitTransparentMat));
}

TEST_F(DefaultMaterialsTest, ForcedMaterialWinsOverTheFallback)
{
    fillAll();
    SharedPtr<Material> own = makeMaterial(MT_OPAQUE, DM_NORMAL);
    SharedPtr<Surface> surface = makeSurface(makeTriangleMesh(), own);
    // A forced material's shader set is used in place of DeferredOpaqueMat, which would otherwise
    // be chosen for this normal opaque material.
    defaults.selectMaterial(*surface, defaults.get(Slot::DefaultPointLightMat).get());
    EXPECT_EQ(own->shaderSet.get(), setOf(Slot::DefaultPointLightMat));
}

TEST_F(DefaultMaterialsTest, MissingFallbackWarnsWhereNamedThenIsFatal)
{
    // Only the untextured fallback is configured.
    defaults.set(Slot::DeferredOpaqueMat, programmed());
    SharedPtr<Material> plain = makeMaterial(MT_OPAQUE, DM_NORMAL);
    SharedPtr<Surface> untextured = makeSurface(makeTriangleMesh(), plain);
    // An untextured normal opaque material needs only DeferredOpaqueMat, so this selection
    // succeeds.
    EXPECT_TRUE(defaults.selectMaterial(*untextured, nullptr));

    SharedPtr<Material> textured = makeMaterial(MT_OPAQUE, DM_NORMAL);
    textured->textures.add(TextureInfo{Transform(), SharedPtr<Texture>()});
    SharedPtr<Surface> surface = makeSurface(makeTriangleMesh(), textured);
    {
        LogCapture log;
        // The textured case needs DeferredTextureMat, which is not set. The selection logs a
        // warning naming the key and then throws.
        EXPECT_THROW(defaults.selectMaterial(*surface, nullptr), QalderException);
        EXPECT_NE(log.text().find(warningLine(
                      "No material configured for normal opaque. Please specify 'DeferredTextureMat' in config")),
                  std::string::npos);
    }
    // A failed selection leaves the material without a shader set.
    EXPECT_EQ(textured->shaderSet.get(), nullptr);

    struct Case
    {
        const char* name;
        int mode;
    };
    // UnlitMat and DeferredOpaqueMat go straight to the fatal error.
    defaults.clear();
    for (Case c : {Case{"unlit", DM_ADDITIVE}, Case{"opaque", DM_NORMAL}}) {
        SCOPED_TRACE(c.name);
        SharedPtr<Surface> bare = makeSurface(makeTriangleMesh(), makeMaterial(MT_OPAQUE, c.mode));
        LogCapture log;
        // With every slot empty, a missing UnlitMat or DeferredOpaqueMat throws without logging
        // any warning.
        EXPECT_THROW(defaults.selectMaterial(*bare, nullptr), QalderException);
        EXPECT_EQ(log.text().find("WARNING"), std::string::npos);
    }

    // A configured default without a shader set is no better.
    defaults.set(Slot::DeferredOpaqueMat, makeMaterial(MT_OPAQUE, DM_NORMAL));
    SharedPtr<Surface> another = makeSurface(makeTriangleMesh(), makeMaterial(MT_OPAQUE, DM_NORMAL));
    // A default that is set but has no shader set still leads to a throw.
    EXPECT_THROW(defaults.selectMaterial(*another, nullptr), QalderException);
}

TEST_F(DefaultMaterialsTest, CollectionGivesFallbacksBeforeTheFrameIsDrawn)
{
    fillAll();
    SharedPtr<Partition> partition(new Partition());
    SharedPtr<Scene> scene(new Scene(partition.get()));
    SharedPtr<Material> own = makeMaterial(MT_OPAQUE, DM_NORMAL);
    SharedPtr<Object> object = makeObject(
        {makeSurface(makeTriangleMesh(), own), makeSurface(makeTriangleMesh(), SharedPtr<Material>())});
    scene->add(object.get());
    SharedPtr<PointLight> point(new PointLight(2.0f));
    scene->add(point.get());
    SharedPtr<DirectionalLight> sun(new DirectionalLight());
    scene->add(sun.get());

    auto* collector = makeFrameRecord<Collector>(&allocator, &allocator);
    // Only a collector given the defaults assigns fallbacks while collecting.
    collector->setDefaultMaterials(&defaults);
    collector->collectScene(nullptr, scene.get(), CF_VIEW, nullptr, false);

    EXPECT_EQ(own->shaderSet.get(), setOf(Slot::DeferredOpaqueMat));
    // The surface that had no material now holds a material distinct from the default but using
    // its shader set.
    const Material* chosen = object->get_model()->surfaces[1]->material.get();
    ASSERT_NE(chosen, nullptr);
    EXPECT_NE(chosen, defaults.get(Slot::DeferredOpaqueMat).get());
    EXPECT_EQ(chosen->shaderSet.get(), setOf(Slot::DeferredOpaqueMat));
    // Light volumes get what the lighting pass draws them with; a sun draws none of its model.
    EXPECT_EQ(point->get_model()->surfaces[0]->material->shaderSet.get(), setOf(Slot::DefaultPointLightMat));
    EXPECT_EQ(sun->get_model()->surfaces[0]->material->shaderSet.get(), nullptr);
    // Still pending: their GPU objects are the render job's to make.
    EXPECT_TRUE(collector->collected[SurfaceBucket::Opaque][0].value->isPending());
    scene->clear();
}

TEST_F(DefaultMaterialsTest, LightSlotsFollowTheLightAndItsShadow)
{
    SharedPtr<SpotLight> spot(new SpotLight(1.0f, 5.0f));
    RenderLight& plainSpot = *makeFrameRecord<RenderLight>(&allocator, spot.get(), &allocator);
    // A spot light without a shadow map maps to DefaultSpotLightMat.
    EXPECT_EQ(DefaultMaterials::lightSlot(plainSpot, false), Slot::DefaultSpotLightMat);
    spot->setShadowMap(TX_64, TX_64);
    RenderLight& shadowedSpot = *makeFrameRecord<RenderLight>(&allocator, spot.get(), &allocator);
    // The record made after the shadow map is set yields the shadow variant.
    EXPECT_EQ(DefaultMaterials::lightSlot(shadowedSpot, false), Slot::DefaultSpotLightShadowMat);

    SharedPtr<DirectionalLight> sun(new DirectionalLight());
    RenderLight& plainSun = *makeFrameRecord<RenderLight>(&allocator, sun.get(), &allocator);
    // For a directional light, true as the second argument selects the environment slots and false
    // the default directional slots.
    EXPECT_EQ(DefaultMaterials::lightSlot(plainSun, true), Slot::EnvironmentLightMat);
    EXPECT_EQ(DefaultMaterials::lightSlot(plainSun, false), Slot::DefaultDirectionalLightMat);
    sun->setShadowMap(TX_64, TX_64);
    RenderLight& shadowedSun = *makeFrameRecord<RenderLight>(&allocator, sun.get(), &allocator);
    EXPECT_EQ(DefaultMaterials::lightSlot(shadowedSun, true), Slot::EnvironmentShadowMat);
    EXPECT_EQ(DefaultMaterials::lightSlot(shadowedSun, false), Slot::DefaultDirectionalShadowMat);
}

TEST(DefaultMaterialsLoad, ConfiguredNamesAreLoadedEachOnItsOwn)
{
    TempDir dir("qalder-defaults");
    dir.write("shaders/a.vert", "void main() {}");
    dir.write("shaders/a.frag", "void main() {}");
    // Both keys below name this one material file, which points at the shader pair written above.
    const std::string path = dir.write("opaque.qmat", "QMA\nV=shaders/a.vert\nF=shaders/a.frag\nT=Opaque\n").string();
    EngineConfig config;
    config.DeferredOpaqueMat = String(path.c_str());
    config.UnlitMat = String(path.c_str());

    // Resource loaders are installed only for the load and removed afterwards.
    setResourceLoaderInstaller(&registerResourceLoaders);
    DefaultMaterials defaults;
    defaults.load(config);
    setResourceLoaderInstaller(nullptr);

    ASSERT_TRUE(defaults.get(Slot::DeferredOpaqueMat));
    ASSERT_TRUE(defaults.get(Slot::UnlitMat));
    // The two slots hold different objects although they come from the same file.
    EXPECT_NE(defaults.get(Slot::DeferredOpaqueMat).get(), defaults.get(Slot::UnlitMat).get())
        << "material files are read anew for every key";
    EXPECT_TRUE(defaults.get(Slot::DeferredOpaqueMat)->shaderSet);
    // Every slot other than the two configured ones stays empty.
    for (uint32_t i = 0; i < DefaultMaterials::SlotCount; ++i) {
        Slot slot = static_cast<Slot>(i);
        if (slot != Slot::DeferredOpaqueMat && slot != Slot::UnlitMat) {
            EXPECT_FALSE(defaults.get(slot)) << DefaultMaterials::keyOf(slot);
        }
    }
}
