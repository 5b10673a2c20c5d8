/*
 * Tests Model's surface lookup, the colour, draw-mode and material changes it passes on to its
 * surfaces, and the free findByName search over a surface list. The fixture builds four surfaces:
 * three each get a material with a shader set, and the last gets none, so every operation also
 * meets a surface without a material. materialOf reads a surface's material back by index.
 */
#include "core/Color.h"
#include "resources/Material.h"
#include "resources/Mesh.h"
#include "resources/Model.h"
#include "resources/ShaderSet.h"
#include "resources/Surface.h"

#include <gtest/gtest.h>

using namespace qalder;

namespace {

void expectColor(const Color& actual, const Color& expected)
{
    EXPECT_EQ(actual.r, expected.r);
    EXPECT_EQ(actual.g, expected.g);
    EXPECT_EQ(actual.b, expected.b);
    EXPECT_EQ(actual.a, expected.a);
}

/// A model of three surfaces, each with a material of its own, and a fourth without one.
class ModelOperations : public ::testing::Test
{
protected:
    void SetUp() override
    {
        model = SharedPtr<Model>(new Model("model"));
        for (int i = 0; i < 3; ++i) {
            SharedPtr<Surface> surface(new Surface(PM_TRIANGLES));
            surface->material = SharedPtr<Material>(new Material(MT_OPAQUE));
            surface->material->setShaderSet(new ShaderSet());
            model->surfaces.add(surface);
        }
        model->surfaces.add(SharedPtr<Surface>(new Surface(PM_TRIANGLES)));
    }

    Material* materialOf(uint32_t i) const { return model->surfaces[i]->material.get(); }

    SharedPtr<Model> model;
};

} // namespace

TEST_F(ModelOperations, GetSurfaceByIndexIsNullPastTheEnd)
{
    EXPECT_EQ(model->getSurface(0), model->surfaces[0].get());
    EXPECT_EQ(model->getSurface(3), model->surfaces[3].get());
    // Index 4 is one past the last surface and 0xFFFFFFFF far past it; both give null instead of
    // reading outside the array.
    EXPECT_EQ(model->getSurface(4), nullptr);
    EXPECT_EQ(model->getSurface(0xFFFFFFFFu), nullptr);
    model->surfaces.add(SharedPtr<Surface>());
    EXPECT_EQ(model->getSurface(4), nullptr);
}

TEST_F(ModelOperations, ColorAndDrawModeReachEveryMaterialAndSkipSurfacesWithout)
{
    const Color red(1.0f, 0.0f, 0.0f, 0.5f);
    // Both calls reach each of the three materials. Each material is expected to end with an empty
    // shader set, though SetUp gave each one, and the fourth surface stays without a material.
    model->setColor(red);
    model->setDrawMode(DM_ADDITIVE);
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        expectColor(materialOf(i)->color, red);
        EXPECT_EQ(materialOf(i)->mode, DM_ADDITIVE);
        EXPECT_FALSE(materialOf(i)->shaderSet);
    }
    EXPECT_EQ(materialOf(3), nullptr);
}

TEST_F(ModelOperations, SetMaterialSharesOneMaterialAndNullClears)
{
    SharedPtr<Material> shared(new Material(MT_TRANSPARENT));
    WeakPtr<Material> old(model->surfaces[0]->material);
    // One material now sits on all four surfaces, including the one that had none. The replaced
    // material had no other owner, so it expires.
    model->setMaterial(shared.get());
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(materialOf(i), shared.get());
    EXPECT_TRUE(old.expired());

    // Shared, so one call colours every surface.
    model->setColor(Color(0.0f, 1.0f, 0.0f, 1.0f));
    expectColor(shared->color, Color(0.0f, 1.0f, 0.0f, 1.0f));

    // Setting it again must not drop the only reference before taking it.
    WeakPtr<Material> watch(shared);
    shared.reset();
    // The surfaces are now the only owners of the material passed back in. It must survive the
    // call, and surface 3 still points at it.
    model->setMaterial(materialOf(0));
    ASSERT_FALSE(watch.expired());
    EXPECT_EQ(materialOf(3), watch.get());

    // Null clears every surface, releasing the last references to the shared material.
    model->setMaterial(nullptr);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(materialOf(i), nullptr);
    EXPECT_TRUE(watch.expired());
}

TEST(ModelFindByName, SortedAndUnsortedListsFindExactNamesOnly)
{
    auto surfaceNamed = [](const char* name) {
        SharedPtr<Surface> surface(new Surface(PM_TRIANGLES));
        surface->name = name;
        return surface;
    };
    auto nameOf = [](const Surface& surface) -> const String& { return surface.name; };
    const char* names[] = {"hand", "Head", "foot", "arm", "tail", "Zed", "eye"};

    // Until setSorted(true) the list is searched by a plain scan, and after it by binary search.
    // An empty list gives null either way.
    Array<SharedPtr<Surface>, SurfacePtrNameSortFunctor> list;
    EXPECT_EQ(findByName(list, "hand", nameOf), nullptr);
    list.setSorted(true);
    EXPECT_EQ(findByName(list, "hand", nameOf), nullptr);
    list.setSorted(false);

    for (const char* name : names)
        list.add(surfaceNamed(name));
    struct Case
    {
        const char* name;
        bool sorted;
    };
    for (Case c : {Case{"scan", false}, Case{"binary search", true}}) {
        SCOPED_TRACE(c.name);
        if (c.sorted) {
            list.sort();
            list.setSorted(true);
        }
        for (const char* name : names) {
            Surface* found = findByName(list, name, nameOf);
            ASSERT_NE(found, nullptr) << name;
            EXPECT_EQ(found->name, String(name));
        }
        // Matching is exact and case-sensitive: another case, a prefix, the empty name, and names
        // below and above every entry all give null.
        EXPECT_EQ(findByName(list, "Hand", nameOf), nullptr);
        EXPECT_EQ(findByName(list, "han", nameOf), nullptr);
        EXPECT_EQ(findByName(list, "", nameOf), nullptr);
        EXPECT_EQ(findByName(list, "zzz", nameOf), nullptr);
        EXPECT_EQ(findByName(list, "A", nameOf), nullptr);
    }

    // Unsorted, a scan returns the first of equal names and steps over empty entries.
    list.setSorted(false);
    list.add(SharedPtr<Surface>());
    SharedPtr<Surface> second = surfaceNamed("eye");
    list.add(second);
    list.add(surfaceNamed("late"));
    // The list holds the seven names, then a null entry at 7, a second "eye" at 8 and "late" at 9.
    // The scan returns the first "eye" and steps over the null to reach "late".
    EXPECT_NE(findByName(list, "eye", nameOf), second.get());
    EXPECT_NE(findByName(list, "late", nameOf), nullptr);
}
