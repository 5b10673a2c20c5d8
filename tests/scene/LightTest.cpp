/*
 * Checks the three light kinds. A point light's range is its uniform scale, and a spot light's
 * cone is scaled from its angle and range. The tests also cover the spot shadow camera, the
 * allowed shadow map sides, what a clone keeps, how a scene stores directional lights, and the
 * shared default volume models. Shadow map sides and the default geometry are global state, so
 * those tests restore or release it when done.
 */
#include "math/Frustum.h"
#include "scene/BoundingVolume.h"
#include "scene/Camera.h"
#include "scene/DefaultGeometry.h"
#include "scene/DirectionalLight.h"
#include "scene/Link.h"
#include "scene/Partition.h"
#include "scene/PointLight.h"
#include "scene/Scene.h"
#include "scene/SpotLight.h"
#include "tests/scene/SceneTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qalder;

TEST(PointLight, RangeIsTheUniformScale)
{
    SharedPtr<PointLight> light(new PointLight());
    // A default point light has range 1, casts no shadow, and reports OT_LIGHT.
    EXPECT_EQ(light->get_range(), 1.0f);
    EXPECT_EQ(light->get_type(), LT_POINT);
    EXPECT_EQ(light->get_objectType(), Object::OT_LIGHT);
    EXPECT_FALSE(light->castsShadow());

    MaskRecorder recorder(light.get());
    light->set_range(5.0f);
    expectNear(light->get_scale(), Vector3(5, 5, 5), 0.0f);
    EXPECT_EQ(light->get_range(), 5.0f);
    // Changing the range reports only the scale mask, 4.
    EXPECT_EQ(recorder.masks, std::vector<int>{4});
}

TEST(SpotLight, ConeIsScaledToAngleAndRange)
{
    // For pi/2, tan(pi/4) = 1, so x and z equal the range of 10.
    SharedPtr<SpotLight> quarter(new SpotLight(1.5707964f, 10.0f, 0.0f));
    expectNear(quarter->get_scale(), Vector3(10, 10, 10), 1e-4f);
    EXPECT_EQ(quarter->get_type(), LT_SPOT);

    const float a = 0.8f;
    SharedPtr<SpotLight> light(new SpotLight(a));
    EXPECT_EQ(light->get_range(), 1.0f);
    light->set_range(4.0f);
    // Width and depth are range * tan(angle / 2): 4 * tan(0.4) is about 1.69, while y is the
    // range, 4.
    expectNear(light->get_scale(), Vector3(4 * std::tan(a / 2), 4, 4 * std::tan(a / 2)));
    light->set_angle(1.0f);
    expectNear(light->get_scale(), Vector3(4 * std::tan(0.5f), 4, 4 * std::tan(0.5f)));
    EXPECT_EQ(light->get_angle(), 1.0f);
}

// The shadow camera's near distance is the range, 20, and its far is 0.2, reversing the usual
// order. Its frustum shape reports 0.2 as its near distance.
TEST(SpotLight, ShadowCameraFollowsTheLightWithFlippedDepth)
{
    SharedPtr<SpotLight> light(new SpotLight(1.0f, 20.0f));
    light->setShadowMap(TX_1024, TX_512);
    EXPECT_TRUE(light->castsShadow());
    SpotShadowMap* map = light->getShadowMap();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->width, 1024);
    EXPECT_EQ(map->height, 512);
    Camera* camera = map->getCamera();
    EXPECT_EQ(camera->getProjection().nearDistance, 20.0f);
    EXPECT_NEAR(camera->getProjection().farDistance, 0.2f, 1e-6f);
    auto* frustum = static_cast<Frustum*>(camera->getVolume()->getShape());
    EXPECT_NEAR(frustum->getNearDistance(), 0.2f, 1e-6f);

    light->setPosition(1, 2, 3);
    // The camera moves with the light.
    expectNear(camera->get_position(), Vector3(1, 2, 3));

    // A copy shares the shadow map.
    SharedPtr<Object> copy(light->clone());
    // The clone holds the same shadow map pointer and reports OT_DEFAULT.
    EXPECT_EQ(static_cast<SpotLight*>(copy.get())->getShadowMap(), map);
    EXPECT_EQ(copy->get_objectType(), Object::OT_DEFAULT);
}

TEST(SpotLight, TooWideAConeForAShadowCameraIsFatal)
{
    SharedPtr<SpotLight> light(new SpotLight(4.0f));
    // A 4-radian cone throws QalderException and leaves the light without a shadow map.
    EXPECT_THROW(light->setShadowMap(TX_1024, TX_1024), QalderException);
    EXPECT_EQ(light->getShadowMap(), nullptr);
}

TEST(ShadowMapSide, IsATextureResSizeNoLargerThanTheGPUsLargestOnceKnown)
{
    struct Case
    {
        int32_t largest;
        int32_t side;
        bool allowed;
    };
    // A largest side of 0 means none is known yet, and every TX size from TX_1 to TX_8192 passes.
    // Zero, negative values, 300 and sizes above TX_8192 never pass. Once 2048 is set, TX_4096 is
    // refused.
    const Case cases[] = {
        {0, TX_1, true},   {0, TX_8192, true},  {0, 0, false},         {0, -512, false},       {0, 300, false},
        {0, 16384, false}, {0, 1 << 30, false}, {2048, TX_2048, true}, {2048, TX_4096, false}, {16384, TX_8192, true},
    };
    for (const Case& c : cases) {
        setLargestShadowMapSide(c.largest);
        EXPECT_EQ(isShadowMapSide(c.side), c.allowed) << c.side << " with a largest side of " << c.largest;
    }
    // The largest side is global, so it is reset to 0 for any test that runs later.
    setLargestShadowMapSide(0);
}

TEST(DirectionalLight, CloneIsAPlainDefaultLightWithoutShadowMap)
{
    SharedPtr<DirectionalLight> light(new DirectionalLight());
    light->setShadowMap(TX_2048, TX_2048);
    // A directional shadow map gets 3 cascades.
    EXPECT_EQ(light->getShadowMap()->cascadeCount, 3);
    light->set_color(Color(0.5f, 0.25f, 1.0f, 1.0f));
    SharedPtr<Object> copy(light->clone());
    auto* plain = dynamic_cast<Light*>(copy.get());
    ASSERT_NE(plain, nullptr);
    // The clone is a plain Light, not a DirectionalLight, but it keeps LT_DIRECTIONAL and the
    // colour.
    EXPECT_EQ(dynamic_cast<DirectionalLight*>(copy.get()), nullptr);
    EXPECT_EQ(plain->get_type(), LT_DIRECTIONAL);
    EXPECT_EQ(plain->get_objectType(), Object::OT_DEFAULT);
    EXPECT_EQ(plain->get_color().g, 0.25f);
}

TEST(DirectionalLight, SceneKeepsItApartFromThePartition)
{
    SharedPtr<Partition> partition(new Partition());
    SharedPtr<Scene> scene(new Scene(partition.get()));
    SharedPtr<DirectionalLight> sun(new DirectionalLight());
    SharedPtr<PointLight> lamp(new PointLight(3.0f));
    scene->add(sun.get());
    scene->add(lamp.get());
    // Only the point light goes into the partition; the directional light is kept in the scene's
    // own list.
    EXPECT_EQ(partition->getObjectCount(), 1u);
    ASSERT_EQ(scene->getDirectionalLights().count(), 1u);
    EXPECT_EQ(scene->getDirectionalLights()[0].get(), sun.get());

    // clear() leaves that list untouched, and only remove() takes the light out of it.
    scene->clear();
    EXPECT_EQ(scene->getDirectionalLights().count(), 1u);
    scene->remove(sun.get());
    EXPECT_EQ(scene->getDirectionalLights().count(), 0u);
}

namespace {

// The default volume models are global, so they are created before each test and released after
// it.
class LightVolumes : public ::testing::Test
{
protected:
    void SetUp() override { createDefaultGeometry(); }
    void TearDown() override { releaseDefaultGeometry(); }
};

} // namespace

TEST_F(LightVolumes, EachKindSharesItsDefaultModelAndGetsAVolume)
{
    SharedPtr<PointLight> point(new PointLight());
    SharedPtr<PointLight> ranged(new PointLight(3.0f));
    SharedPtr<SpotLight> spot(new SpotLight(0.8f));
    SharedPtr<SpotLight> spotRanged(new SpotLight(0.8f, 5.0f, 0.1f));
    SharedPtr<DirectionalLight> sun(new DirectionalLight());
    struct Case
    {
        const char* name;
        Object* light;
        Model* model;
    };
    const Case cases[] = {
        {"point", point.get(), pointLightVolumeModel.get()},
        {"point with range", ranged.get(), pointLightVolumeModel.get()},
        {"spot", spot.get(), spotLightVolumeModel.get()},
        {"spot with range", spotRanged.get(), spotLightVolumeModel.get()},
        {"directional", sun.get(), directionalLightVolumeModel.get()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.model, nullptr);
        // Each light points at its kind's shared model rather than a copy, and has a volume.
        EXPECT_EQ(c.light->get_model(), c.model);
        EXPECT_NE(c.light->getVolume(), nullptr);
    }
    // The range still scales the shared unit volume.
    EXPECT_EQ(ranged->get_range(), 3.0f);
    expectNear(spotRanged->get_scale(), Vector3(5 * std::tan(0.4f), 5, 5 * std::tan(0.4f)));

    // Shared, not copied: colouring the spot volume colours every spot light's.
    ASSERT_NE(spot->get_model()->getSurface(0)->material->color.g, 0.0f);
    // Colouring the shared model reaches both spot lights at once.
    spotLightVolumeModel->setColor(Color(1.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(spot->get_model()->getSurface(0)->material->color.g, 0.0f);
    EXPECT_EQ(spotRanged->get_model()->getSurface(0)->material->color.g, 0.0f);
}

// Without createDefaultGeometry, no light gets a model or a volume, yet the range is still kept.
TEST(LightVolumesWithoutDefaults, LightsHaveNoModelAndNoVolume)
{
    SharedPtr<PointLight> point(new PointLight(2.0f));
    SharedPtr<SpotLight> spot(new SpotLight(0.8f));
    SharedPtr<DirectionalLight> sun(new DirectionalLight());
    for (Object* light :
         {static_cast<Object*>(point.get()), static_cast<Object*>(spot.get()), static_cast<Object*>(sun.get())}) {
        EXPECT_EQ(light->get_model(), nullptr);
        EXPECT_EQ(light->getVolume(), nullptr);
    }
    EXPECT_EQ(point->get_range(), 2.0f);
}
