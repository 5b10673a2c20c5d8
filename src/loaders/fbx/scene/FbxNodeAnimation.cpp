/*
 * Evaluates a node's animated transform at a time in seconds from the current animation stack's
 * linear keys, falling back to the default pose when there are no keys. Global transforms are
 * composed by evaluating each ancestor's local transform, and each local transform is the product
 * of the pivot helpers' own transforms and the node's. Each own-transform evaluation bumps a
 * per-thread counter.
 */
#include "loaders/fbx/scene/FbxScene.h"

#include <assimp/quaternion.h>

#include <algorithm>
#include <cmath>

namespace qalder::fbx {

namespace {

// Keys must be sorted by time for upper_bound. Past either end the nearest key is held. Keys (0,
// 0) and (2, 10) at t = 0.5 give f = 0.25 and 2.5.
template <typename V> V lerpKeys(const std::vector<std::pair<double, V>>& keys, double t, bool quaternion)
{
    if (t <= keys.front().first)
        return keys.front().second;
    if (t >= keys.back().first)
        return keys.back().second;
    const auto after = std::upper_bound(keys.begin(), keys.end(), t,
                                        [](double time, const auto& key) { return time < key.first; });
    const auto before = after - 1;
    const double span = after->first - before->first;
    // Two keys at one time give f = 0, the earlier key's value.
    const double f = span > 0 ? (t - before->first) / span : 0;
    V r{};
    if (quaternion) {
        // Keys store (x, y, z, w), but the quaternion takes w first.
        const aiQuaterniont<double> a(before->second[3], before->second[0], before->second[1], before->second[2]);
        const aiQuaterniont<double> b(after->second[3], after->second[0], after->second[1], after->second[2]);
        aiQuaterniont<double> out;
        aiQuaterniont<double>::Interpolate(out, a, b, f);
        out.Normalize();
        r[0] = out.x;
        r[1] = out.y;
        r[2] = out.z;
        r[3] = out.w;
        return r;
    }
    for (size_t i = 0; i < r.size(); ++i)
        r[i] = before->second[i] + (after->second[i] - before->second[i]) * f;
    return r;
}

} // namespace

Matrix Node::evaluateLocalTransform(double seconds) const
{
    if (pivots_.empty())
        return evaluateOwnTransform(seconds);
    // identityTimes gives the same bits as a product that starts from the identity, without doing
    // it.
    Matrix r = pivots_.front()->evaluateOwnTransform(seconds).identityTimes();
    for (size_t i = 1; i < pivots_.size(); ++i)
        r = r * pivots_[i]->evaluateOwnTransform(seconds);
    return r * evaluateOwnTransform(seconds);
}

namespace {

// Per thread, so evaluations on other threads never show in ownEvaluations().
thread_local uint64_t ownEvaluationCount = 0;

} // namespace

uint64_t Node::ownEvaluations()
{
    return ownEvaluationCount;
}

Matrix Node::evaluateOwnTransform(double seconds) const
{
    ++ownEvaluationCount;
    const int stack = scene_ ? scene_->currentStack_ : -1;
    // A negative time, a node with no scene or a stack with no channel here all give the default
    // pose.
    if (seconds < 0 || stack < 0 || static_cast<size_t>(stack) >= channels_.size())
        return local_;
    const Channel& channel = channels_[static_cast<size_t>(stack)];
    if (channel.position.empty() && channel.rotation.empty() && channel.scale.empty())
        return local_;
    std::array<double, 3> t, s;
    std::array<double, 4> q;
    Matrix axis;
    Matrix base = local_;
    if (!parent_) {
        // The root carries the axis conversion in front of its own transform.
        axis = local_ * scene_->rootOwn_.inverse();
        base = scene_->rootOwn_;
    }
    // A channel with keys for all three parts needs nothing of the default pose.
    if (channel.position.empty() || channel.rotation.empty() || channel.scale.empty())
        base.decompose(t, q, s);
    if (!channel.position.empty())
        t = lerpKeys(channel.position, seconds, false);
    if (!channel.rotation.empty())
        q = lerpKeys(channel.rotation, seconds, true);
    if (!channel.scale.empty())
        s = lerpKeys(channel.scale, seconds, false);
    // Below the root the conversion in front is the identity.
    return parent_ ? Matrix::fromTRS(t, q, s).identityTimes() : axis * Matrix::fromTRS(t, q, s);
}

Matrix Node::evaluateGlobalTransform(double seconds) const
{
    if (seconds < 0)
        return global_;
    Matrix global = evaluateLocalTransform(seconds);
    for (const Node* n = parent_; n; n = n->parent_)
        global = n->evaluateLocalTransform(seconds) * global;
    return global;
}

int AnimationStack::getFrameCount() const
{
    const double frames = durationSeconds * frameRate;
    // The test is written this way so that NaN fails it along with negatives. Spans over ten
    // million frames give 0.
    if (!(frames >= 0) || frames > 1e7)
        return 0;
    // The 1e-6 absorbs rounding: 0.7 s at 30 fps is 20.999999999999996 and still counts 21.
    return static_cast<int>(std::floor(frames + 1e-6));
}

} // namespace qalder::fbx
