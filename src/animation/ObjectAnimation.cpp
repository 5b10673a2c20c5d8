/*
 * Builds an object animation key by key and turns the keys into curves that Curve::evaluate
 * samples. Every addFrame overload and both addPath forms end in the keyed addFrame, which numbers
 * the key by the current count, checks maxKeys through checkRoomFor and refreshes totaltime. build
 * clears the curves and calls one of three builders, which read keys by position and so rely on
 * them staying in number order.
 */
#include "animation/ObjectAnimation.h"

#include "animation/Interpolation.h"
#include "core/Error.h"
#include "core/Log.h"
#include "math/MathDefs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qalder {

namespace {

// Curve building treats a transform as one vector of position, scale and rotation; every
// result goes through the constructor, which normalises the rotation.
Transform scaled(const Transform& t, float k)
{
    return Transform(t.get_quaternion() * k, t.get_position() * k, t.get_scale() * k);
}

Transform sum(const Transform& a, const Transform& b)
{
    const Quaternion& p = a.get_quaternion();
    const Quaternion& q = b.get_quaternion();
    return Transform(Quaternion(p.x + q.x, p.y + q.y, p.z + q.z, p.w + q.w), a.get_position() + b.get_position(),
                     a.get_scale() + b.get_scale());
}

} // namespace

Transform Curve::evaluate(float x) const
{
    Transform result;
    float u = 1.0f - x;
    // A part that type does not name is never computed and stays at the identity: a rotation-only
    // curve leaves the position at its default.
    if (type & LT_TRANSLATION) {
        Vector3 position;
        // Quadratic weights at x = 0.5 are 0.25, 0.5 and 0.25 for start, control and end.
        if (kind == CK_LINEAR)
            position = start.get_position() * u + end.get_position() * x;
        else if (kind == CK_QUADRATIC)
            position = start.get_position() * (u * u) + controls[0].get_position() * (2.0f * x * u) +
                       end.get_position() * (x * x);
        else
            position = interpolateVector3Cubic(start.get_position(), controls[0].get_position(),
                                               controls[1].get_position(), end.get_position(), x);
        result.setPosition(position);
    }
    if (type & LT_ROTATION) {
        Quaternion rotation;
        if (kind == CK_LINEAR)
            rotation = interpolateQuaternionLinear(start.get_quaternion(), end.get_quaternion(), x);
        else if (kind == CK_QUADRATIC)
            rotation = interpolateQuaternionQuadratic(start.get_quaternion(), controls[0].get_quaternion(),
                                                      end.get_quaternion(), x);
        else
            rotation = interpolateQuaternionCubic(start.get_quaternion(), controls[0].get_quaternion(),
                                                  controls[1].get_quaternion(), end.get_quaternion(), x);
        result.setRotation(rotation);
    }
    return result;
}

ObjectAnimation::ObjectAnimation(const String& title, float frameRate) : Animation(title, title, RK_OBJECT_ANIMATION)
{
    set_framerate(frameRate);
}

void ObjectAnimation::updateTotalTime()
{
    // At 30 frames a second, 5 keys give a totaltime of 4/30 seconds; one key still lasts a whole
    // timestep.
    uint32_t n = keys.count();
    if (n == 0)
        totaltime = 0.0f;
    else if (n == 1)
        totaltime = timestep;
    else
        totaltime = static_cast<float>(n - 1) * timestep;
}

uint32_t ObjectAnimation::addFrame(const ObjectKeyFrame& key)
{
    // The id is the key count, so after removeFrame leaves a gap it can equal an existing key:
    // keys {0, 1, 2} lose position 1, leaving {0, 2}, and the next id 2 replaces key 2 rather than
    // adding one.
    const uint32_t number = keys.count();
    const int id = static_cast<int>(number);
    // The keys stay in number order, so that a frame's position never changes behind the
    // caller and no insert sorts them again: a key after the last one is appended, another is
    // found by binary search (it replaces a key of its number, else moves into place).
    if (keys.isEmpty() || keys.keyAt(keys.count() - 1) < id) {
        // Checked before the insert, so a fatal error leaves the keys unchanged.
        checkRoomFor(1);
        keys.add(Map<int, ObjectKeyFrame>::Pair{id, key});
    } else {
        const auto place = std::lower_bound(keys.begin(), keys.end(), id,
                                            [](const Map<int, ObjectKeyFrame>::Pair& p, int k) { return p.key < k; });
        if (place->key == id) {
            place->value = key;
        } else {
            checkRoomFor(1);
            const auto at = static_cast<uint32_t>(place - keys.begin());
            keys.add(Map<int, ObjectKeyFrame>::Pair{id, key});
            // Moves the key just appended down to its place, shifting the later keys up by one.
            std::rotate(keys.begin() + at, keys.end() - 1, keys.end());
        }
    }
    keys.setSorted(true);
    updateTotalTime();
    return number;
}

uint32_t ObjectAnimation::addFrame(const Quaternion& rotation)
{
    ObjectKeyFrame key;
    key.transform.set_quaternion(rotation);
    key.type = LT_ROTATION;
    return addFrame(key);
}

uint32_t ObjectAnimation::addFrame(const Vector3& position)
{
    ObjectKeyFrame key;
    key.transform.setPosition(position);
    key.type = LT_TRANSLATION;
    return addFrame(key);
}

uint32_t ObjectAnimation::addFrame(const Vector3& position, const Quaternion& rotation)
{
    ObjectKeyFrame key;
    key.transform.setPosition(position);
    key.transform.set_quaternion(rotation);
    key.type = LT_ALL;
    return addFrame(key);
}

int64_t ObjectAnimation::pathSteps(float time) const
{
    // A near-zero time returns before the frame-rate check, so it logs no warning.
    if (std::fabs(time) < mathEpsilon)
        return -1;
    // Negative times give 0 steps: addPath then adds only its start key.
    if (time < 0.0f)
        return 0;
    if (timestep <= 0.0f) {
        Logger::warning(String("ObjectAnimation \"", animationName, "\" has no frame rate: addPath adds nothing."));
        return -1;
    }
    // One key per frame the time spans, so the path plays in its own time and ends on its
    // target; the tolerance keeps a time of exactly n frames from counting n + 1.
    double frames = std::ceil(static_cast<double>(time) / timestep - 1e-3);
    // A NaN time takes one step, as a time under one frame does.
    if (!(frames >= 1.0))
        frames = 1.0;
    // Checked as a double: the frames of a huge time fit no integer.
    checkRoomFor(frames + 1.0);
    // At 1/30 s per frame, 0.1 s gives about 3 frames and ceil of 3 minus the tolerance stays 3,
    // while 0.11 s gives 3.3 and takes 4. The check above has already rejected any count past
    // maxKeys, so the value fits an int64_t.
    return static_cast<int64_t>(frames);
}

void ObjectAnimation::checkRoomFor(double count) const
{
    const uint32_t held = keys.count();
    // Compared as doubles so that a huge count cannot wrap an integer.
    if (static_cast<double>(held) + count > maxKeys) {
        char added[64];
        std::snprintf(added, sizeof added, "%.0f", count);
        reportError(1, String(String("Cannot add ", added, " keys to an object animation that holds "), String(held),
                              ": it holds at most ", String(maxKeys)));
    }
}

void ObjectAnimation::addPath(const Vector3& from, const Vector3& to, float time)
{
    int64_t steps = pathSteps(time);
    if (steps < 0)
        return;
    addFrame(from);
    // From (0,0,0) to (3,0,0) in 3 steps adds keys at x = 0, 1, 2 and 3; the last key takes to
    // itself, so no rounding moves the end.
    for (int64_t i = 1; i <= steps; ++i)
        addFrame(i == steps ? to : from + (to - from) * (static_cast<float>(i) / static_cast<float>(steps)));
}

void ObjectAnimation::addPath(const Quaternion& from, const Quaternion& to, float time)
{
    int64_t steps = pathSteps(time);
    if (steps < 0)
        return;
    addFrame(from);
    // Sampled along the arc rather than integrated from an angular velocity: equal ends (no
    // velocity at all) stay well defined and the last key is the target.
    for (int64_t i = 1; i <= steps; ++i) {
        float t = static_cast<float>(i) / static_cast<float>(steps);
        // The start key is stored as given, every later key normalised.
        addFrame(Quaternion::slerp(from, to, t).normalized());
    }
}

void ObjectAnimation::removeFrame(uint32_t frameNr)
{
    if (frameNr < keys.count())
        keys.removeAt(frameNr, true);
}

void ObjectAnimation::set_framerate(float frameRate)
{
    // A rate of 25 gives a timestep of 0.04 seconds.
    timestep = frameRate > 0.0f ? 1.0f / frameRate : 0.0f;
    updateTotalTime();
}

bool ObjectAnimation::build(qInterpolationMethod method)
{
    uint32_t n = keys.count();
    if (n == 0)
        return false;
    // Without keys the method returned above, so the old curves survive; from here they are
    // rebuilt.
    curves.clear();
    // A single key always makes one linear curve from the key to itself, whatever the method.
    if (n == 1 || method == IM_LINEAR)
        buildLinear();
    else if (method == IM_CURVED_CONTROL)
        buildWithControls();
    else if (method == IM_CURVED)
        buildSpline();
    else
        reportError(1, "Unknown object animation interpolation method!");
    interpolationMethod = method;
    return !curves.isEmpty();
}

void ObjectAnimation::addCurve(qCurveKind curveKind, uint32_t startKey, const uint32_t* controlKeys,
                               uint32_t controlCount, uint32_t endKey)
{
    Curve curve;
    curve.kind = curveKind;
    // The curve takes only its start key's parts, even if the end key sets others.
    curve.type = keys.valueAt(startKey).type;
    curve.start = keys.valueAt(startKey).transform;
    curve.controls.setCapacity(controlCount);
    for (uint32_t i = 0; i < controlCount; ++i)
        curve.controls.add(keys.valueAt(controlKeys[i]).transform);
    curve.end = keys.valueAt(endKey).transform;
    curves.add(curve);
}

void ObjectAnimation::buildLinear()
{
    uint32_t n = keys.count();
    if (n == 1) {
        addCurve(CK_LINEAR, 0, nullptr, 0, 0);
        return;
    }
    curves.setCapacity(n - 1);
    // n keys give n - 1 segments, key i to key i + 1.
    for (uint32_t i = 0; i + 1 < n; ++i)
        addCurve(CK_LINEAR, i, nullptr, 0, i + 1);
}

void ObjectAnimation::buildWithControls()
{
    uint32_t n = keys.count();
    uint32_t c = 0;
    for (;;) {
        // Indices wrap modulo n. With 6 keys: c = 0 gives a cubic 0 to 3, c = 3 a quadratic 3 to 5
        // (m3 wrapped to 0), and c = 5 wraps m1 to 0 and stops. With 5 keys the second curve is
        // linear 3 to 4. With 7 keys two cubics, 0 to 3 and 3 to 6, use every key.
        uint32_t m1 = (c + 1) % n;
        uint32_t m2 = (c + 2) % n;
        uint32_t m3 = (c + 3) % n;
        uint32_t end;
        if (c < m3) {
            uint32_t controls[2] = {m1, m2};
            addCurve(CK_CUBIC, c, controls, 2, m3);
            end = m3;
        } else if (c < m2) {
            addCurve(CK_QUADRATIC, c, &m1, 1, m2);
            end = m2;
        } else {
            end = m1;
            // The end wrapped round to the start: every key is used.
            if (m1 < c)
                break;
            addCurve(CK_LINEAR, c, nullptr, 0, m1);
        }
        c = end;
    }
}

void ObjectAnimation::buildSpline()
{
    // First control points from the tridiagonal system that makes first and second
    // derivatives continuous at every inner key.
    uint32_t s = keys.count() - 1;
    auto key = [this](uint32_t i) -> const Transform& { return keys.valueAt(i).transform; };
    Array<float> a, b, c;
    Array<Transform> r;
    a.setCapacity(s);
    b.setCapacity(s);
    c.setCapacity(s);
    r.setCapacity(s);
    for (uint32_t i = 0; i < s; ++i) {
        // Checked before i == 0, so with one segment this last-row form is the only row: the first
        // control becomes (8 x key 0 + key 1) / 7.
        if (i == s - 1) {
            a.add(2.0f);
            b.add(7.0f);
            c.add(0.0f);
            r.add(sum(scaled(key(s - 1), 8.0f), key(s)));
        } else if (i == 0) {
            a.add(0.0f);
            b.add(2.0f);
            c.add(1.0f);
            r.add(sum(key(0), scaled(key(1), 2.0f)));
        } else {
            a.add(1.0f);
            b.add(4.0f);
            c.add(1.0f);
            r.add(sum(scaled(key(i), 4.0f), scaled(key(i + 1), 2.0f)));
        }
    }
    // Forward elimination of the tridiagonal system: each row loses its sub-diagonal term a using
    // the row above.
    for (uint32_t i = 1; i < s; ++i) {
        float m = a[i] / b[i - 1];
        b[i] = b[i] - m * c[i - 1];
        r[i] = r[i] - scaled(r[i - 1], m);
    }
    Array<Transform> first;
    first.setCapacity(s);
    for (uint32_t i = 0; i < s; ++i)
        first.add(Transform());
    first[s - 1] = scaled(r[s - 1], 1.0f / b[s - 1]);
    // Back substitution from row s - 2 down to 0; the loop does not run when s is 1.
    for (uint32_t i = s - 1; i-- > 0;)
        first[i] = scaled(r[i] - scaled(first[i + 1], c[i]), 1.0f / b[i]);

    curves.setCapacity(s);
    for (uint32_t i = 0; i < s; ++i) {
        // The second control is the next first control mirrored about the shared key, which keeps
        // the slope continuous there; the last segment instead takes the midpoint of its end key
        // and its first control.
        Transform second = i + 1 < s ? scaled(key(i + 1), 2.0f) - first[i + 1]
                                     : scaled(sum(key(s), first[s - 1]), 0.5f);
        Curve curve;
        curve.kind = CK_CUBIC;
        curve.type = keys.valueAt(i).type;
        curve.start = key(i);
        curve.controls.setCapacity(2);
        curve.controls.add(first[i]);
        curve.controls.add(second);
        curve.end = key(i + 1);
        curves.add(curve);
    }
}

} // namespace qalder
