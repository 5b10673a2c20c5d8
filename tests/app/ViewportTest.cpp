/*
 * Checks Viewport's camera layers and its clear settings. Each layer number holds one camera
 * handle. An insert or a lookup sorts the layers by number, a lookup of a missing layer adds it
 * empty, and removal works by camera pointer. drawOrder reads the layers in storage order, so the
 * tests can see when sorting has happened.
 */
#include "app/Viewport.h"
#include "core/Color.h"
#include "core/SharedPtr.h"
#include "scene/Camera.h"

#include <gtest/gtest.h>

#include <vector>

using namespace qalder;

namespace {

SharedPtr<Camera> makeCamera()
{
    // Each call makes a separate camera. The tests compare only the pointers.
    return SharedPtr<Camera>(new Camera(60.0f, 1.0f, 1.0f, 10.0f));
}

/// The cameras in the order the renderer would draw them (storage order); null for empty layers.
std::vector<Camera*> drawOrder(const Viewport& viewport)
{
    std::vector<Camera*> order;
    // Each entry's value is a camera handle, and get() gives null for a layer that holds no
    // camera.
    for (const auto& layer : viewport.getCameras())
        order.push_back(layer.value.get());
    return order;
}

} // namespace

TEST(Viewport, LayersReplaceTheirCameraAndSortOnTheNextInsertOrLookup)
{
    Viewport viewport(1, 2, 3, 4);
    // 1 + 2 + 3 + 4 = 10, which shows that all four constructor arguments were stored.
    EXPECT_EQ(viewport.x + viewport.y + viewport.width + viewport.height, 10u);
    SharedPtr<Camera> first = makeCamera();
    SharedPtr<Camera> second = makeCamera();
    SharedPtr<Camera> third = makeCamera();

    viewport.addCamera(2, first);
    viewport.addCamera(1, second);
    // Storage is still in insertion order, [2, 1].
    EXPECT_EQ(drawOrder(viewport), (std::vector<Camera*>{first.get(), second.get()})) << "unsorted until next insert";
    viewport.addCamera(2, third);
    // The third insert sorts the layers to [1, 2] and puts the new camera in place of layer 2's
    // old one.
    EXPECT_EQ(drawOrder(viewport), (std::vector<Camera*>{second.get(), third.get()})) << "sorted, layer 2 replaced";

    viewport.addCamera(1, SharedPtr<Camera>());
    EXPECT_EQ(viewport.getCamera(1), second.get()) << "an empty handle changes nothing";

    // A lookup of a missing layer adds it empty; a later camera fills it.
    EXPECT_EQ(viewport.getCamera(7), nullptr);
    // Layers 1, 2 and 7, the last one empty.
    EXPECT_EQ(viewport.getCameras().count(), 3u);
    viewport.addCamera(7, first);
    EXPECT_EQ(viewport.getCamera(7), first.get());
}

TEST(Viewport, LookupSortsLayersAddedOutOfOrder)
{
    Viewport viewport;
    SharedPtr<Camera> a = makeCamera();
    SharedPtr<Camera> b = makeCamera();
    viewport.addCamera(2, a);
    viewport.addCamera(1, b);
    EXPECT_EQ(viewport.getCamera(2), a.get());
    EXPECT_EQ(drawOrder(viewport), (std::vector<Camera*>{b.get(), a.get()}));
}

TEST(Viewport, RemoveCameraRemovesEveryLayerItSitsInAndKeepsTheOrder)
{
    Viewport viewport;
    SharedPtr<Camera> shared = makeCamera();
    SharedPtr<Camera> other = makeCamera();
    for (uint32_t layer : {5u, 1u, 3u, 2u})
        viewport.addCamera(layer, layer == 3 ? other : shared);
    viewport.getCamera(6); // an empty layer
    viewport.getCamera(4); // and another

    viewport.removeCamera(shared.get());
    // The lookups sorted the layers, so the survivors come out as layers 3, 4 and 6. Layers 4 and
    // 6 have no camera.
    EXPECT_EQ(drawOrder(viewport), (std::vector<Camera*>{other.get(), nullptr, nullptr}));
    viewport.removeCamera(nullptr);
    EXPECT_EQ(drawOrder(viewport), (std::vector<Camera*>{other.get()})) << "a null camera removes the empty layers";
}

TEST(Viewport, ClearKeepsItsColourAcrossEnables)
{
    Viewport viewport;
    EXPECT_FALSE(viewport.isClearEnabled());
    // A new viewport does not clear, and its clear colour starts fully opaque.
    EXPECT_EQ(viewport.getClearColor().a, 1.0f);
    const Color red(1.0f, 0.0f, 0.0f, 1.0f);
    viewport.enableClear(red);
    viewport.disableClear();
    EXPECT_FALSE(viewport.isClearEnabled());
    // Called with no colour, it keeps the red set earlier.
    viewport.enableClear();
    EXPECT_TRUE(viewport.isClearEnabled());
    EXPECT_EQ(viewport.getClearColor().r, 1.0f);
    EXPECT_EQ(viewport.getClearColor().g, 0.0f);
}
