#include "animation/Animator.h"
#include "animation/ModelAnimation.h"
#include "animation/Skeleton.h"
#include "core/SharedPtr.h"
#include "core/TaskGroup.h"
#include "core/ThreadPool.h"
#include "resources/Model.h"
#include "scene/Object.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

using namespace qalder;

namespace {

constexpr int figureCount = 100;
constexpr int jointCount = 60;
constexpr int frameCount = 30;
constexpr float step = 1.0f / 60.0f;

/// A spine of 20 joints with two limbs of 20 joints each branching from its top.
Array<qBindPose> figureBindPoses()
{
    Array<qBindPose> poses;
    for (int j = 0; j < jointCount; ++j) {
        qBindPose pose;
        pose.name = String("joint", String(j));
        int limb = j / 20;
        int along = j % 20;
        pose.parent = j == 0 ? -1 : (along == 0 ? 19 : j - 1);
        float side = limb == 0 ? 0.0f : (limb == 1 ? -1.0f : 1.0f);
        pose.pose.setPosition(side * 0.1f * static_cast<float>(along), 0.0f,
                              limb == 0 ? 0.1f * static_cast<float>(along) : 2.0f);
        poses.add(pose);
    }
    return poses;
}

/// Every joint swings about its own axis, each animation at its own pace.
SharedPtr<ModelAnimation> swing(const Array<qBindPose>& poses, const char* name, float pace)
{
    SharedPtr<ModelAnimation> animation(new ModelAnimation(name, name, frameCount));
    for (uint32_t f = 0; f < frameCount; ++f) {
        ModelKeyFrame& frame = animation->keyFrame(f);
        frame.joints.setCapacity(jointCount);
        for (uint32_t j = 0; j < jointCount; ++j) {
            Transform joint = poses[j].pose;
            float angle = 0.3f * std::sin(pace * static_cast<float>(f + j));
            joint.setRotation(Vector3(static_cast<float>(j % 3 == 0), static_cast<float>(j % 3 == 1), 1.0f), angle);
            frame.joints.add(joint);
        }
    }
    animation->timestep = 1.0f / 30.0f;
    animation->totaltime = frameCount * animation->timestep;
    return animation;
}

/// 100 figures, each with its own skeleton and animator blending the same two animations.
struct Crowd
{
    Crowd()
    {
        setSkeletonMaker(&makeSkeleton);
        model = SharedPtr<Model>(new Model("figure"));
        model->bindPoses = figureBindPoses();
        walk = swing(model->bindPoses, "walk", 0.21f);
        wave = swing(model->bindPoses, "wave", 0.37f);
        for (int i = 0; i < figureCount; ++i) {
            SharedPtr<Object> figure(new Object());
            figure->setPosition(static_cast<float>(i), 0.0f, 0.0f);
            figure->set_model(model.get());
            figure->get_skeleton();
            SharedPtr<Animator> animator(new Animator());
            figure->set_animator(animator.get());
            animator->play(walk.get());
            animator->play(wave.get(), true, 0.5f + 0.01f * static_cast<float>(i));
            figures.push_back(figure);
            animators.push_back(animator);
        }
    }

    /// One physics step and one shown frame for a figure: sample, blend, ease, palette.
    void advance(uint64_t i)
    {
        animators[i]->update(step);
        animators[i]->interpolate(1.0f);
    }

    SharedPtr<Model> model;
    SharedPtr<ModelAnimation> walk;
    SharedPtr<ModelAnimation> wave;
    std::vector<SharedPtr<Object>> figures;
    std::vector<SharedPtr<Animator>> animators;
};

Crowd& crowd()
{
    static Crowd shared;
    return shared;
}

void advanceFigure(void* data, uint64_t i, void**, TaskGroup*)
{
    static_cast<Crowd*>(data)->advance(i);
}

/// workers 1: a pool of one; 0: one per processor.
ThreadPool& pool(int64_t workers)
{
    static ThreadPool one(1);
    static ThreadPool all(-1);
    return workers == 1 ? one : all;
}

// Cost per figure per frame, printed with an SI prefix.
benchmark::Counter perFigure()
{
    return benchmark::Counter(figureCount, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Every figure on the calling thread, one after the other.
void skinningPaletteOnOneThread(benchmark::State& state)
{
    Crowd& figures = crowd();
    for (auto _ : state) {
        for (uint64_t i = 0; i < figureCount; ++i)
            figures.advance(i);
        benchmark::ClobberMemory();
    }
    state.counters["per_figure"] = perFigure();
}
BENCHMARK(skinningPaletteOnOneThread)->Unit(benchmark::kMicrosecond);

// One job per figure on a pool of one worker or of one per processor.
void skinningPaletteOnWorkers(benchmark::State& state)
{
    Crowd& figures = crowd();
    ThreadPool& workers = pool(state.range(0));
    for (auto _ : state) {
        Job* first = nullptr;
        Job* last = nullptr;
        for (uint64_t i = 0; i < figureCount; ++i) {
            Job* job = Job::create(&advanceFigure, &figures, i);
            if (last)
                last->setNext(job);
            else
                first = job;
            last = job;
        }
        workers.submitAndWait(first);
    }
    state.counters["per_figure"] = perFigure();
    state.counters["workers"] = workers.getThreadCount();
}
BENCHMARK(skinningPaletteOnWorkers)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace
