#pragma once

#include "core/ScratchHeap.h"
#include "core/SharedPtr.h"
#include "render/frontend/FrameCleanup.h"
#include "resources/Material.h"
#include "resources/Mesh.h"
#include "resources/Model.h"
#include "resources/Surface.h"
#include "scene/DefaultGeometry.h"
#include "scene/Object.h"
#include "scene/ObjectAttachments.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <vector>

namespace qalder {

inline void expectColor(const Color& got, const Color& want)
{
    EXPECT_EQ(got.r, want.r);
    EXPECT_EQ(got.g, want.g);
    EXPECT_EQ(got.b, want.b);
    EXPECT_EQ(got.a, want.a);
}

/// A skeleton whose palette the test writes.
class TestSkeleton : public ObjectSkeleton
{
public:
    explicit TestSkeleton(uint32_t bones) : matrices(bones) {}
    ObjectSkeleton* copyFor(Object* /*owner*/) const override { return new TestSkeleton(uint32_t(matrices.size())); }
    const Matrix4x4* getSkinMatrices() const override { return matrices.data(); }
    uint32_t getSkinMatrixCount() const override { return uint32_t(matrices.size()); }

    std::vector<Matrix4x4> matrices;
};

/// One bone per bind pose.
inline ObjectSkeleton* makeTestSkeleton(const Array<qBindPose>& poses, Object* /*owner*/)
{
    return new TestSkeleton(poses.count());
}

/// A triangle mesh built in code.
inline SharedPtr<Mesh> makeTriangleMesh()
{
    SharedPtr<Mesh> mesh(new Mesh);
    mesh->positions.add(Vector3(0, 0, 0));
    mesh->positions.add(Vector3(1, 0, 0));
    mesh->positions.add(Vector3(0, 1, 0));
    for (uint32_t index : {0u, 1u, 2u})
        mesh->indices.add(index);
    return mesh;
}

/// A material of the type and mode; null for type 0 and mode -1 together means "no material".
inline SharedPtr<Material> makeMaterial(int type, int mode)
{
    SharedPtr<Material> material(new Material(static_cast<qMaterialType>(type)));
    material->mode = static_cast<qDrawMode>(mode);
    return material;
}

/// A surface of the shared mesh drawing with the material (which may be empty).
inline SharedPtr<Surface> makeSurface(const SharedPtr<Mesh>& mesh, const SharedPtr<Material>& material)
{
    SharedPtr<Surface> surface(new Surface(PM_TRIANGLES));
    surface->setMesh(mesh);
    surface->material = material;
    return surface;
}

/// An object of the type with a model of these surfaces, in this order.
inline SharedPtr<Object> makeObject(std::initializer_list<SharedPtr<Surface>> surfaces,
                                    Object::Type type = Object::OT_DEFAULT)
{
    SharedPtr<Model> model(new Model(String("test")));
    for (const SharedPtr<Surface>& surface : surfaces)
        model->surfaces.add(surface);
    model->surfaces.setSorted(false);
    SharedPtr<Object> object(new Object(type));
    object->set_model(model.get());
    return object;
}

/// A heap and one frame of it, with the default geometry the lights use. The frame's releases
/// run before the frame goes, as the drawing state does it.
class FrameTest : public ::testing::Test
{
protected:
    void SetUp() override { createDefaultGeometry(); }
    void TearDown() override
    {
        runFrameReleases(&allocator);
        setSkeletonMaker(nullptr);
        releaseDefaultGeometry();
    }

    // On the heap: engine destructors may throw, gtest's fixtures may not.
    std::unique_ptr<ScratchHeap> heap = std::make_unique<ScratchHeap>();
    std::unique_ptr<ScratchAllocator> frame = std::make_unique<ScratchAllocator>(heap.get());
    ScratchAllocator& allocator = *frame;
};

} // namespace qalder
