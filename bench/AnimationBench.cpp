#include "animation/Animator.h"
#include "animation/ModelAnimation.h"
#include "animation/Skeleton.h"
#include "core/SharedPtr.h"
#include "core/TaskGroup.h"
#include "core/ThreadPool.h"
#include "math/Matrix4x4.h"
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
    // Kept out of line so that an instruction profile can collect exactly one figure's frame.
    [[gnu::noinline]] void advance(uint64_t i)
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

/// The floor: the same per-figure work as a plain loop over contiguous arrays. Per joint it
/// samples both animations (position lerp, rotation slerp between the two frames about the
/// time), blends them as the engine does (positions averaged, the last rotation on the near
/// side, scales multiplied), normalises the rotation once, eases from the previous step's
/// pose and writes the skin matrix (pose x inverse bind) into the palette. The joints hold
/// model-space poses, so neither path multiplies down the parent chain.
struct FloorClip
{
    std::vector<float> positions; // frame-major, 3 per joint
    std::vector<float> rotations; // 4 per joint: x, y, z, w
    std::vector<float> scales;    // 3 per joint
    float timestep = 0.0f;
    float totaltime = 0.0f;
};

struct FloorFigure
{
    float times[2] = {0.0f, 0.0f};
    float speeds[2] = {1.0f, 1.0f};
    std::vector<float> previous; // 10 per joint: position, rotation, scale
    std::vector<float> target;
    std::vector<float> palette; // 16 per joint, column-major
};

struct FloorCrowd
{
    FloorCrowd()
    {
        Array<qBindPose> poses = figureBindPoses();
        SharedPtr<ModelAnimation> walk = swing(poses, "walk", 0.21f);
        SharedPtr<ModelAnimation> wave = swing(poses, "wave", 0.37f);
        clips[0] = flatten(*walk);
        clips[1] = flatten(*wave);
        inverseBinds.resize(16 * jointCount);
        for (uint32_t j = 0; j < jointCount; ++j) {
            const Matrix4x4& m = poses[j].pose.inverse().getMatrix();
            for (int e = 0; e < 16; ++e)
                inverseBinds[16 * j + static_cast<uint32_t>(e)] = m.m[e];
        }
        figures.resize(figureCount);
        for (int i = 0; i < figureCount; ++i) {
            FloorFigure& figure = figures[static_cast<size_t>(i)];
            figure.speeds[1] = 0.5f + 0.01f * static_cast<float>(i);
            figure.previous.assign(10 * jointCount, 0.0f);
            figure.target.assign(10 * jointCount, 0.0f);
            figure.palette.assign(16 * jointCount, 0.0f);
        }
    }

    static FloorClip flatten(ModelAnimation& animation)
    {
        FloorClip clip;
        clip.timestep = animation.timestep;
        clip.totaltime = animation.totaltime;
        for (uint32_t f = 0; f < frameCount; ++f) {
            const Array<Transform>& joints = animation.keyFrame(f).joints;
            for (uint32_t j = 0; j < jointCount; ++j) {
                const Vector3& p = joints[j].get_position();
                const Quaternion& q = joints[j].get_quaternion();
                const Vector3& s = joints[j].get_scale();
                clip.positions.insert(clip.positions.end(), {p.x, p.y, p.z});
                clip.rotations.insert(clip.rotations.end(), {q.x, q.y, q.z, q.w});
                clip.scales.insert(clip.scales.end(), {s.x, s.y, s.z});
            }
        }
        return clip;
    }

    // Kept out of line so that an instruction profile can collect exactly one figure's frame.
    [[gnu::noinline]] void advance(uint64_t i)
    {
        FloorFigure& figure = figures[i];
        uint32_t frame[2];
        uint32_t next[2];
        float fraction[2];
        for (int a = 0; a < 2; ++a) {
            const FloorClip& clip = clips[a];
            float t = std::fmod(step * figure.speeds[a] + figure.times[a], clip.totaltime);
            uint32_t f = static_cast<uint32_t>(std::floor(t / clip.timestep));
            fraction[a] = (t - static_cast<float>(f) * clip.timestep) / clip.timestep;
            frame[a] = f % frameCount;
            next[a] = (frame[a] + 1) % frameCount;
            if (frame[a] > next[a]) {
                fraction[a] = 1.0f;
                t = std::fmod(static_cast<float>(frameCount - frame[a]) * clip.timestep + t, clip.totaltime);
            }
            figure.times[a] = t;
        }
        figure.previous.swap(figure.target);
        for (uint32_t j = 0; j < jointCount; ++j) {
            float position[3] = {0.0f, 0.0f, 0.0f};
            float scale[3] = {1.0f, 1.0f, 1.0f};
            float rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            for (int a = 0; a < 2; ++a) {
                const FloorClip& clip = clips[a];
                uint32_t c = frame[a] * jointCount + j;
                uint32_t n = next[a] * jointCount + j;
                float u = fraction[a];
                for (int k = 0; k < 3; ++k) {
                    position[k] += clip.positions[3 * c + k] * (1.0f - u) + clip.positions[3 * n + k] * u;
                    scale[k] *= clip.scales[3 * n + k];
                }
                const float* p = &clip.rotations[4 * c];
                const float* q = &clip.rotations[4 * n];
                float d = p[0] * q[0] + p[1] * q[1] + p[2] * q[2] + p[3] * q[3];
                float sign = d < 0.0f ? -1.0f : 1.0f;
                d *= sign;
                float w0 = 1.0f - u;
                float w1 = u * sign;
                if (d < 0.999f) {
                    float theta = std::acos(d);
                    float sigma = std::sin(theta);
                    w0 = std::sin(w0 * theta) / sigma;
                    w1 = std::sin(u * theta) / sigma * sign;
                }
                float s[4];
                for (int k = 0; k < 4; ++k)
                    s[k] = w0 * p[k] + w1 * q[k];
                // The last rotation wins, on the near side of what came before.
                float near = s[0] * rotation[0] + s[1] * rotation[1] + s[2] * rotation[2] + s[3] * rotation[3];
                for (int k = 0; k < 4; ++k)
                    rotation[k] = near < 0.0f ? -s[k] : s[k];
            }
            float length = std::sqrt(rotation[0] * rotation[0] + rotation[1] * rotation[1] + rotation[2] * rotation[2] +
                                     rotation[3] * rotation[3]);
            float* target = &figure.target[10 * j];
            for (int k = 0; k < 3; ++k) {
                target[k] = position[k] * 0.5f;
                target[7 + k] = scale[k];
            }
            for (int k = 0; k < 4; ++k)
                target[3 + k] = rotation[k] / length;
            writeSkinMatrix(figure, j, 1.0f);
        }
    }

    /// Eases joint j from its previous pose to its target by alpha and writes its skin matrix.
    void writeSkinMatrix(FloorFigure& figure, uint32_t j, float alpha) const
    {
        const float* from = &figure.previous[10 * j];
        const float* to = &figure.target[10 * j];
        float u = 1.0f - alpha;
        float p[3];
        float s[3];
        for (int k = 0; k < 3; ++k) {
            p[k] = from[k] * u + to[k] * alpha;
            s[k] = from[7 + k] * u + to[7 + k] * alpha;
        }
        float d = from[3] * to[3] + from[4] * to[4] + from[5] * to[5] + from[6] * to[6];
        float sign = d < 0.0f ? -1.0f : 1.0f;
        float q[4];
        for (int k = 0; k < 4; ++k)
            q[k] = from[3 + k] * u * sign + to[3 + k] * alpha;
        float l = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
        float x = q[0], y = q[1], z = q[2], w = q[3];
        float two = l > 0.0f ? 2.0f / l : 0.0f;
        float pose[16] = {(1.0f - two * (y * y + z * z)) * s[0],
                          two * (x * y + w * z) * s[0],
                          two * (x * z - w * y) * s[0],
                          0.0f,
                          two * (x * y - w * z) * s[1],
                          (1.0f - two * (x * x + z * z)) * s[1],
                          two * (y * z + w * x) * s[1],
                          0.0f,
                          two * (x * z + w * y) * s[2],
                          two * (y * z - w * x) * s[2],
                          (1.0f - two * (x * x + y * y)) * s[2],
                          0.0f,
                          p[0],
                          p[1],
                          p[2],
                          1.0f};
        const float* b = &inverseBinds[16 * j];
        float* out = &figure.palette[16 * j];
        for (int c = 0; c < 4; ++c) {
            for (int r = 0; r < 4; ++r)
                out[4 * c + r] = pose[r] * b[4 * c] + pose[4 + r] * b[4 * c + 1] + pose[8 + r] * b[4 * c + 2] +
                                 pose[12 + r] * b[4 * c + 3];
        }
    }

    FloorClip clips[2];
    std::vector<float> inverseBinds;
    std::vector<FloorFigure> figures;
};

FloorCrowd& floorCrowd()
{
    static FloorCrowd shared;
    return shared;
}

// Figures per job: enough that a job outweighs its hand-over, few enough that every worker
// gets several jobs to even out.
constexpr uint64_t figuresPerJob = 4;

void advanceFigures(void* data, uint64_t first, void**, TaskGroup*)
{
    Crowd* figures = static_cast<Crowd*>(data);
    for (uint64_t i = first; i < first + figuresPerJob && i < figureCount; ++i)
        figures->advance(i);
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

// The floor of skinningPaletteOnOneThread: the same work over contiguous arrays.
void skinningPaletteFloorOnOneThread(benchmark::State& state)
{
    FloorCrowd& figures = floorCrowd();
    for (auto _ : state) {
        for (uint64_t i = 0; i < figureCount; ++i)
            figures.advance(i);
        benchmark::ClobberMemory();
    }
    state.counters["per_figure"] = perFigure();
}
BENCHMARK(skinningPaletteFloorOnOneThread)->Unit(benchmark::kMicrosecond);

// Jobs of a few figures each on a pool of one worker or of one per processor.
void skinningPaletteOnWorkers(benchmark::State& state)
{
    Crowd& figures = crowd();
    ThreadPool& workers = pool(state.range(0));
    for (auto _ : state) {
        Job* first = nullptr;
        Job* last = nullptr;
        for (uint64_t i = 0; i < figureCount; i += figuresPerJob) {
            Job* job = Job::create(&advanceFigures, &figures, i);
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
