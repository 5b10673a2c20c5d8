#pragma once

#include "math/Vector3.h"

#include <cstdint>

namespace qalder {

/// How deep along a light the receivers of its shadow reach, per cell of a grid across the
/// light: a shadow column need go no deeper than the receivers beneath it. Works in the
/// light's frame, in which the light travels along +Y, on boxes already there.
class ReceiverDepths
{
public:
    static constexpr uint32_t Cells = 32;

    /// The grid spans [minX, maxX] by [minZ, maxZ] across the light, with nothing received.
    void reset(float minX, float minZ, float maxX, float maxZ);
    /// A receiver's box. Boxes wholly off the grid count nowhere; a box that is not a number
    /// makes every cell reach without end.
    void add(const Vector3& min, const Vector3& max);
    /// Takes the other's receivers in too; it must span the same grid.
    void merge(const ReceiverDepths& other);
    /// The largest Y of the receivers whose boxes meet [min, max] across the light; minus
    /// infinity for none.
    float deepestUnder(const Vector3& min, const Vector3& max) const;

private:
    /// The cells [first, last] across X and Z that [min, max] meets; false when it is off the grid.
    bool cellsOf(const Vector3& min, const Vector3& max, uint32_t (&first)[2], uint32_t (&last)[2]) const;

    float minX_ = 0.0f;
    float minZ_ = 0.0f;
    float maxX_ = 0.0f;
    float maxZ_ = 0.0f;
    float cellsPerX_ = 0.0f;
    float cellsPerZ_ = 0.0f;
    bool endless_ = false;
    float depth_[Cells * Cells];
};

} // namespace qalder
