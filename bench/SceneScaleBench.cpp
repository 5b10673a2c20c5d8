#include "core/SharedPtr.h"
#include "scene/Entity.h"
#include "scene/Link.h"
#include "scene/Object.h"
#include "scene/OctreePartition.h"
#include "scene/Partition.h"
#include "scene/Scene.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace qalder;

// Scene work at script scale: model-less objects added to and removed from a scene, children
// added to and removed from one link, and a link chain built tail-first (each add checks the
// chain below for a loop). Goals: each linear in N, at most 1 s at 100,000.

static void addAndRemoveObjects(benchmark::State& state, bool octree)
{
    std::vector<SharedPtr<Object>> objects;
    for (int64_t i = 0; i < state.range(0); ++i)
        objects.emplace_back(new Object());
    for (auto _ : state) {
        SharedPtr<Scene> scene(new Scene(octree ? new OctreePartition() : new Partition()));
        for (const SharedPtr<Object>& object : objects)
            scene->add(object.get());
        // Every other one first, so removals are not all from the end.
        for (size_t i = 0; i < objects.size(); i += 2)
            scene->remove(objects[i].get());
        for (size_t i = 1; i < objects.size(); i += 2)
            scene->remove(objects[i].get());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
static void flatObjects(benchmark::State& state)
{
    addAndRemoveObjects(state, false);
}
static void octreeObjects(benchmark::State& state)
{
    addAndRemoveObjects(state, true);
}
BENCHMARK(flatObjects)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(octreeObjects)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

static void linkChildren(benchmark::State& state)
{
    std::vector<SharedPtr<Entity>> children;
    for (int64_t i = 0; i < state.range(0); ++i)
        children.emplace_back(new Entity());
    for (auto _ : state) {
        SharedPtr<Entity> owner(new Entity());
        Link* link = owner->get_link();
        for (const SharedPtr<Entity>& child : children)
            link->add(child.get(), LM_RELATIVE);
        for (size_t i = 0; i < children.size(); i += 2)
            link->remove(children[i].get());
        for (size_t i = 1; i < children.size(); i += 2)
            link->remove(children[i].get());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(linkChildren)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

static void tailFirstChain(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<SharedPtr<Entity>> chain;
        for (int64_t i = 0; i < state.range(0); ++i)
            chain.emplace_back(new Entity());
        for (size_t i = chain.size() - 1; i-- > 0;)
            chain[i]->get_link()->add(chain[i + 1].get(), LM_CHILD);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(tailFirstChain)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
