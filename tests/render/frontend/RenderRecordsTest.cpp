// Frame records made without a GL context: everything whose GPU objects do not exist yet is
// recorded as pending, and what the records copy no longer follows the engine objects.
#include "render/frame/RenderRecords.h"
#include "core/Error.h"
#include "render/frontend/FrameCleanup.h"
#include "resources/ShaderSet.h"
#include "scene/Camera.h"
#include "scene/DirectionalLight.h"
#include "scene/PointLight.h"
#include "scene/SpotLight.h"
#include "tests/render/FrameTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace qalder;

namespace {

// Adds nothing to FrameTest; each test below builds records with makeFrameRecord on the fixture's
// allocator and reads them back.
class RenderRecordsTest : public FrameTest
{};

// Fills element i with first + i, so numbered(10.0f) runs from m[0] = 10 to m[15] = 25, and a
// copied matrix can be told from a later one by its first and last elements.
Matrix4x4 numbered(float first)
{
    Matrix4x4 matrix;
    for (int i = 0; i < 16; ++i)
        matrix.m[i] = first + float(i);
    return matrix;
}

} // namespace

TEST_F(RenderRecordsTest, ObjectRecordCopiesTransformAndSkinOfThisFrame)
{
    SharedPtr<Object> object = makeObject({});
    // Two bind poses, the second a child of the first (parent 0, root -1), so the record is
    // expected to carry two skin matrices.
    object->get_model()->bindPoses.add(qBindPose{String("root"), Transform(), -1});
    object->get_model()->bindPoses.add(qBindPose{String("arm"), Transform(), 0});
    object->setPosition(1.0f, 2.0f, 3.0f);
    // The cast to TestSkeleton below goes with makeTestSkeleton being the maker set here, before
    // the skeleton is first asked for.
    setSkeletonMaker(&makeTestSkeleton);
    auto* skeleton = static_cast<TestSkeleton*>(object->get_skeleton());
    ASSERT_NE(skeleton, nullptr);
    skeleton->matrices[1] = numbered(10.0f);

    // The record is made between two states of the object: here matrix 1 is numbered(10) and the
    // position is (1, 2, 3). The changes on the next two lines come after it and must not reach
    // the record.
    RenderObject& record = *makeFrameRecord<RenderObject>(&allocator, object.get(), &allocator);
    skeleton->matrices[1] = numbered(50.0f);
    object->setPosition(7.0f, 7.0f, 7.0f);

    EXPECT_EQ(objectOf(record, &allocator), object.get());
    EXPECT_EQ(record.transform.get_position(), Vector3(1.0f, 2.0f, 3.0f));
    ASSERT_EQ(record.skinMatrixCount, 2u);
    ASSERT_NE(record.skinMatrices, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(record.skinMatrices) % 16, 0u);
    EXPECT_EQ(record.skinMatrices[1].m[0], 10.0f) << "later poses do not reach the frame";
    EXPECT_EQ(record.skinMatrices[1].m[15], 25.0f);

    // An object whose model has no bind poses gets no skin array and a count of zero.
    SharedPtr<Object> bare = makeObject({});
    RenderObject& plain = *makeFrameRecord<RenderObject>(&allocator, bare.get(), &allocator);
    EXPECT_EQ(plain.skinMatrices, nullptr);
    EXPECT_EQ(plain.skinMatrixCount, 0u);
}

TEST_F(RenderRecordsTest, SkinMatrixCountIsClampedToTheUniformBlock)
{
    SharedPtr<Object> object = makeObject({});
    // 130 bones, each the child of the one before and the first with parent -1, so the count is
    // expected to be cut to MaxSkinMatrices.
    for (int bone = 0; bone < 130; ++bone)
        object->get_model()->bindPoses.add(qBindPose{String("bone"), Transform(), bone - 1});
    setSkeletonMaker(&makeTestSkeleton);
    auto* skeleton = static_cast<TestSkeleton*>(object->get_skeleton());
    // Bone 99 must still be copied within the clamped count, so m[0] reads back as 3.
    skeleton->matrices[99] = numbered(3.0f);

    RenderObject& record = *makeFrameRecord<RenderObject>(&allocator, object.get(), &allocator);
    EXPECT_EQ(record.skinMatrixCount, RenderObject::MaxSkinMatrices);
    EXPECT_EQ(record.skinMatrices[99].m[0], 3.0f);
}

TEST_F(RenderRecordsTest, SurfaceWithoutGPUObjectsIsPendingWithZeroedDrawFields)
{
    SharedPtr<Surface> surface = makeSurface(makeTriangleMesh(), makeMaterial(MT_OPAQUE, DM_NORMAL));
    WeakPtr<Surface> watched(surface);
    auto* record = makeFrameRecord<RenderSurface>(&allocator, surface.get(), &allocator);

    // The surface has a mesh and a material but no GPU objects yet, so the record holds the
    // surface and the allocator for later preparation.
    EXPECT_TRUE(record->isPending());
    EXPECT_EQ(record->pendingSurface.get(), surface.get());
    EXPECT_EQ(record->pendingAllocator, &allocator);
    // Nothing may draw it before it is prepared.
    EXPECT_EQ(record->primitiveMode, 0);
    EXPECT_EQ(record->indexCount, 0u);
    EXPECT_EQ(record->lastVertex, 0u);
    EXPECT_EQ(record->glMesh, nullptr);
    EXPECT_EQ(record->meshIndexCount, 0);
    EXPECT_EQ(record->material, nullptr);

    // Preparing again while the GPU objects are still missing leaves the record pending.
    record->prepare(surface.get(), &allocator);
    EXPECT_TRUE(record->isPending()) << "a second preparation registers no second release";

    // With the test's own reference gone, only the pending record holds the surface, until
    // runFrameReleases ends that hold.
    surface.reset();
    EXPECT_FALSE(watched.expired()) << "the frame keeps the pending surface alive";
    runFrameReleases(&allocator);
    EXPECT_TRUE(watched.expired()) << "and lets go of it with the frame";
}

TEST_F(RenderRecordsTest, SurfaceWithoutMeshOrMaterialIsReady)
{
    // With neither mesh nor material there is nothing to wait for: the record is ready, draws no
    // mesh and gets an empty material with no shader set and a default Color.
    SharedPtr<Surface> surface(new Surface(PM_TRIANGLES));
    RenderSurface& record = *makeFrameRecord<RenderSurface>(&allocator, surface.get(), &allocator);
    EXPECT_FALSE(record.isPending());
    EXPECT_EQ(record.glMesh, nullptr) << "nothing to draw";
    ASSERT_NE(record.material, nullptr);
    EXPECT_TRUE(record.material->isEmpty());
    EXPECT_EQ(record.material->glShaderSet, nullptr);
    expectColor(record.material->color, Color());
}

TEST_F(RenderRecordsTest, MaterialWithoutProgramKeepsItsSurfacePending)
{
    SharedPtr<Material> material = makeMaterial(MT_OPAQUE, DM_NORMAL);
    // A fresh ShaderSet has no program, and that alone keeps the surface pending even though it
    // has no mesh.
    material->setShaderSet(new ShaderSet());
    SharedPtr<Surface> surface(new Surface(PM_TRIANGLES));
    surface->material = material;
    RenderSurface& record = *makeFrameRecord<RenderSurface>(&allocator, surface.get(), &allocator);
    EXPECT_TRUE(record.isPending());
}

TEST_F(RenderRecordsTest, LightVolumeIsTheFirstSurfaceOfItsModel)
{
    // The constructor argument 3 shows up as the record's scale on all three axes, and the pending
    // volume is surfaces[0] of pointLightVolumeModel.
    SharedPtr<PointLight> light(new PointLight(3.0f));
    light->set_color(Color(0.5f, 0.25f, 1.0f, 1.0f));
    RenderLight& record = *makeFrameRecord<RenderLight>(&allocator, light.get(), &allocator);
    EXPECT_EQ(record.type, LT_POINT);
    expectColor(record.color, Color(0.5f, 0.25f, 1.0f, 1.0f));
    EXPECT_EQ(record.castsShadow, 0);
    EXPECT_EQ(record.transform.get_scale(), Vector3(3.0f, 3.0f, 3.0f));
    EXPECT_EQ(record.volume.pendingSurface.get(), pointLightVolumeModel->surfaces[0].get());

    // A light model with two surfaces: only the first is the volume.
    SharedPtr<Surface> second = makeSurface(makeTriangleMesh(), SharedPtr<Material>());
    // Appending a surface to the volume model does not change which one the record takes.
    pointLightVolumeModel->surfaces.add(second);
    RenderLight& again = *makeFrameRecord<RenderLight>(&allocator, light.get(), &allocator);
    EXPECT_EQ(again.volume.pendingSurface.get(), pointLightVolumeModel->surfaces[0].get());

    // A sun's pass covers the screen with the device's own triangle: its model's is not prepared.
    SharedPtr<DirectionalLight> sun(new DirectionalLight());
    RenderLight& sunRecord = *makeFrameRecord<RenderLight>(&allocator, sun.get(), &allocator);
    EXPECT_FALSE(sunRecord.volume.isPending());
    EXPECT_EQ(sunRecord.volume.pendingSurface.get(), nullptr);
    EXPECT_EQ(sunRecord.volume.capture, nullptr);
}

TEST_F(RenderRecordsTest, LightWithoutVolumeSurfaceIsFatal)
{
    SharedPtr<PointLight> light(new PointLight());
    // With the model's surfaces cleared there is no volume to take, and building the record throws
    // QalderException.
    light->get_model()->surfaces.clear();
    EXPECT_THROW(makeFrameRecord<RenderLight>(&allocator, light.get(), &allocator), QalderException);

    // A sun draws no surface of its model, yet a model without one is as fatal.
    SharedPtr<DirectionalLight> sun(new DirectionalLight());
    sun->set_model(SharedPtr<Model>(new Model(String())).get());
    EXPECT_THROW(makeFrameRecord<RenderLight>(&allocator, sun.get(), &allocator), QalderException);
}

TEST_F(RenderRecordsTest, SpotLightCarriesItsAnglesAndShadowView)
{
    // Arguments 1, 10 and 0.5: the record copies the first as angle and the third as innerAngle,
    // and without a shadow map there is no spot record.
    SharedPtr<SpotLight> plain(new SpotLight(1.0f, 10.0f, 0.5f));
    RenderLight& plainRecord = *makeFrameRecord<RenderLight>(&allocator, plain.get(), &allocator);
    EXPECT_EQ(plainRecord.type, LT_SPOT);
    EXPECT_EQ(plainRecord.angle, 1.0f);
    EXPECT_EQ(plainRecord.innerAngle, 0.5f);
    EXPECT_EQ(plainRecord.spotRecord, nullptr);

    SharedPtr<SpotLight> shadowed(new SpotLight(1.0f, 10.0f));
    shadowed->setShadowMap(TX_256, TX_128);
    // Watches the first shadow map through its reference block without owning it, so the test can
    // see when its last owner lets go.
    WeakPtr<SpotShadowMap> map(SharedPtr<SpotShadowMap>::fromBlock(ReferenceBlock::of(shadowed->getShadowMap())));
    RenderLight& record = *makeFrameRecord<RenderLight>(&allocator, shadowed.get(), &allocator);
    EXPECT_EQ(record.castsShadow, 1);
    ASSERT_NE(record.spotRecord, nullptr);
    SpotShadowRecord& spot = *record.spotRecord;
    EXPECT_EQ(spot.width, 256);
    EXPECT_EQ(spot.height, 128);
    EXPECT_EQ(spot.viewport.width, 256u);
    EXPECT_EQ(spot.viewport.height, 128u);
    // The viewport lists exactly one camera, and it is the camera stored inside the spot record,
    // not the light's shadow camera.
    ASSERT_EQ(spot.viewport.cameras.count(), 1u);
    EXPECT_EQ(spot.viewport.cameras[0], &spot.camera);
    const Camera& shadowCamera = *shadowed->getShadowMap()->getCamera();
    // Transform and projection are copied by value, the projection compared byte for byte, and the
    // copy keeps no link back to the source camera.
    EXPECT_EQ(spot.camera.sourceCamera(&allocator), nullptr) << "the record keeps the shadow camera's values only";
    EXPECT_TRUE(spot.camera.transform == shadowCamera.get_xForm());
    EXPECT_EQ(std::memcmp(&spot.camera.projection.m, &shadowCamera.getProjection().m, sizeof(Matrix4x4)), 0);
    EXPECT_EQ(&spot.camera.collector(&allocator).collected, spot.camera.buckets);
    EXPECT_EQ(spot.glShadowMap, nullptr) << "no GPU object yet";
    EXPECT_EQ(spot.pendingShadowMap.get(), shadowed->getShadowMap());

    // A new map replaces the old: the frame alone keeps the old one until it ends.
    shadowed->setShadowMap(TX_64, TX_64);
    EXPECT_FALSE(map.expired());
    runFrameReleases(&allocator);
    EXPECT_TRUE(map.expired());
}

TEST_F(RenderRecordsTest, DirectionalLightWithCascadesGetsEmptyLightCameras)
{
    SharedPtr<DirectionalLight> light(new DirectionalLight());
    RenderLight& plain = *makeFrameRecord<RenderLight>(&allocator, light.get(), &allocator);
    EXPECT_EQ(plain.type, LT_DIRECTIONAL);
    EXPECT_EQ(plain.cascadeRecord, nullptr);
    EXPECT_EQ(plain.castsShadow, 0);

    // With a 512 by 512 map the record gets three cascade cameras and a viewport of width 512
    // whose camera list starts empty. Each cascade camera has no source, a default Transform and
    // its own collector.
    light->setShadowMap(TX_512, TX_512);
    RenderLight& record = *makeFrameRecord<RenderLight>(&allocator, light.get(), &allocator);
    EXPECT_EQ(record.castsShadow, 1);
    ASSERT_NE(record.cascadeRecord, nullptr);
    CascadeShadowRecord& cascades = *record.cascadeRecord;
    ASSERT_EQ(cascades.cascadeCount, 3u);
    EXPECT_EQ(cascades.viewport.width, 512u);
    EXPECT_EQ(cascades.viewport.cameras.count(), 0u);
    EXPECT_EQ(cascades.pendingShadowMap.get(), light->getShadowMap());
    for (uint32_t i = 0; i < cascades.cascadeCount; ++i) {
        SCOPED_TRACE(i);
        const RenderCamera& camera = cascades.cascades[i];
        EXPECT_EQ(camera.sourceCamera(&allocator), nullptr);
        EXPECT_EQ(&camera.collector(&allocator).collected, camera.buckets);
        EXPECT_EQ(camera.transform, Transform());
    }
}

TEST_F(RenderRecordsTest, EachViewFindsItsOwnCollectorAmongItsFramesViews)
{
    // Cameras with no source camera, two in the fixture's frame and one in a separate
    // ScratchAllocator, to show that view ids are numbered per frame.
    RenderCamera& first = *makeFrameRecord<RenderCamera>(&allocator, nullptr, &allocator);
    RenderCamera& second = *makeFrameRecord<RenderCamera>(&allocator, nullptr, &allocator);
    ScratchAllocator other;
    RenderCamera& elsewhere = *makeFrameRecord<RenderCamera>(&other, nullptr, &other);
    EXPECT_NE(first.viewId, second.viewId);
    EXPECT_EQ(&first.collector(&allocator).collected, first.buckets);
    EXPECT_EQ(&second.collector(&allocator).collected, second.buckets);
    EXPECT_EQ(elsewhere.viewId, 0u) << "every frame numbers its own views";
    EXPECT_EQ(&elsewhere.collector(&other).collected, elsewhere.buckets);
    // Releases what the second frame registered before its allocator goes out of scope.
    runFrameReleases(&other);
}
