#pragma once

#include "core/Array.h"
#include "core/Color.h"
#include "core/Map.h"
#include "core/SharedPtr.h"
#include "math/Shape.h"
#include "math/Transform.h"
#include "resources/Animation.h"
#include "resources/Material.h"
#include "resources/Resource.h"
#include "resources/Surface.h"

#include <cstdint>

namespace qalder {

/// A named point of a model that its object links as a child; the scene layer defines it (an
/// Entity with a name, ordered by name).
class Locator;

/// One joint of a skinned model's skeleton.
struct qBindPose
{
    String name;
    /// The joint's bind transform.
    Transform pose;
    /// Index of the parent joint in the same array; negative for a root.
    int parent = -1;
};
Q_BITWISE_MOVABLE(qBindPose);

/// Orders surfaces by name, case-sensitively.
struct SurfacePtrNameSortFunctor
{
    bool operator()(const SharedPtr<Surface>& a, const SharedPtr<Surface>& b) const { return a->name < b->name; }
};

/// Orders smart pointers by the objects they point to.
struct DerefSortFunctor
{
    template <class T> bool operator()(const SharedPtr<T>& a, const SharedPtr<T>& b) const { return *a < *b; }
};

/// The entry of list whose nameOf(entry) equals name (case-sensitive String order), or null:
/// by binary search while the list is sorted by that name, else by a scan from the front that
/// stops at the first match. Not counted: valid while the list holds the entry.
template <class T, class S, class NameOf>
T* findByName(const Array<SharedPtr<T>, S>& list, const String& name, NameOf nameOf);

/// What an object shows: surfaces to draw, collision shapes for its physics body, locators
/// for its linked children, bind poses for its skeleton and animations by name. Kind 4.
class Model : public Resource
{
public:
    explicit Model(const String& modelName) : Resource(modelName, RK_MODEL) {}
    /// Copies bind poses, animations (shared) and visible; every surface is copied (same
    /// mesh, new material), in the original's order. No shapes, no locators.
    Model(const Model& other);
    Model& operator=(const Model&) = delete;
    ~Model() override;

    /// Not counted: valid while the model holds the surface. Null when index >= the count or
    /// the entry is empty.
    Surface* getSurface(uint32_t index) const;
    /// The locator named locatorName (case-sensitive), or null; binary search while the list is
    /// sorted. Not counted. Both getters are templates only so that they compile where the scene
    /// layer's Locator is complete.
    template <class L = Locator> L* getLocator(const String& locatorName) const
    {
        if (locators.isEmpty())
            return nullptr;
        return findByName(locators, locatorName, [](const L& locator) -> const String& { return locator.get_name(); });
    }
    /// Not counted. Null when index >= the count or the entry is empty.
    template <class L = Locator> L* getLocator(uint32_t index) const
    {
        const Array<SharedPtr<L>, DerefSortFunctor>& list = locators;
        return index < list.count() ? list[index].get() : nullptr;
    }
    /// Copies the colour into every surface's material; surfaces without one are skipped.
    void setColor(const Color& color);
    /// Sets the draw mode of every surface's material, which drops its shader set so that it
    /// is chosen again; surfaces without a material are skipped.
    void setDrawMode(qDrawMode mode);
    /// Every surface shares the one material (null leaves them all without one).
    void setMaterial(Material* material);

    Array<qBindPose> bindPoses;
    Map<String, SharedPtr<Animation>> animations;
    Array<SharedPtr<Surface>, SurfacePtrNameSortFunctor> surfaces;
    /// Collision shapes in model space.
    Array<SharedPtr<Shape>> shapes;
    Array<SharedPtr<Locator>, DerefSortFunctor> locators;
    /// While false no view collects the model's surfaces; physics and animation go on.
    bool visible = true;
};

template <class T, class S, class NameOf>
T* findByName(const Array<SharedPtr<T>, S>& list, const String& name, NameOf nameOf)
{
    if (list.isSorted()) {
        int64_t lo = 0;
        int64_t hi = static_cast<int64_t>(list.count()) - 1;
        while (lo <= hi) {
            int64_t mid = (lo + hi) / 2;
            T* entry = list[static_cast<uint32_t>(mid)].get();
            // A sorted list holds no empty entries; should one appear, the scan copes.
            if (entry == nullptr)
                break;
            int order = nameOf(*entry).compare(name, true);
            if (order == 0)
                return entry;
            if (order < 0)
                lo = mid + 1;
            else
                hi = mid - 1;
        }
        if (lo > hi)
            return nullptr;
    }
    for (const SharedPtr<T>& entry : list) {
        if (entry && nameOf(*entry).compare(name, true) == 0)
            return entry.get();
    }
    return nullptr;
}

} // namespace qalder
