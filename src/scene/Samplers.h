#pragma once

#include <cmath>
#include <cstdint>

namespace qalder {

// The engine draws its own numbers from a 32-bit generator (std::mt19937 in practice) instead
// of using the standard library's distributions, whose results differ between implementations:
// a fixed seed must give the same particles everywhere.

/// A normal distribution and the second value of its last polar-method draw.
struct NormalParameters
{
    float mean = 0.0f;
    float sigma = 1.0f;
    bool hasSpare = false;
    float spare = 0.0f;
};

/// A uniform distribution over [min, max].
struct UniformParameters
{
    float min = 0.0f;
    float max = 1.0f;
};

/// The generator's 32-bit output scaled to [0, 1], in single precision.
template <class Generator> float unitSample(Generator& generator)
{
    return static_cast<float>(static_cast<uint32_t>(generator())) * 2.3283064e-10f;
}

template <class Generator> float sampleUniform(Generator& generator, const UniformParameters& p)
{
    return p.min + (p.max - p.min) * unitSample(generator);
}

/// The polar method: two values per accepted pair, the second kept as the spare for the next
/// call. The pair is drawn in single precision and everything after in double.
template <class Generator> float sampleNormal(Generator& generator, NormalParameters& p)
{
    if (p.hasSpare) {
        p.hasSpare = false;
        return p.spare * p.sigma + p.mean;
    }
    double x = 0.0;
    double y = 0.0;
    double s = 0.0;
    // s == 0 would make the scale 0/0: a NaN particle. Draw again, as for s >= 1.
    do {
        x = static_cast<double>(unitSample(generator) * 2.0f) - 1.0;
        y = static_cast<double>(unitSample(generator) * 2.0f) - 1.0;
        s = x * x + y * y;
    } while (s >= 1.0 || s == 0.0);
    const double f = std::sqrt(-2.0 * std::log(s) / s);
    p.spare = static_cast<float>(f * y);
    p.hasSpare = true;
    return static_cast<float>(f * x) * p.sigma + p.mean;
}

/// Uniform in [0, bound) for bound >= 1, by rejection on whole 32-bit outputs: an output in the
/// incomplete last stretch of [0, 2^32) is drawn again.
template <class Generator> uint32_t sampleIndex(Generator& generator, uint32_t bound)
{
    constexpr uint32_t top = 0xFFFFFFFFu;
    for (;;) {
        const auto u = static_cast<uint32_t>(generator());
        if (u / bound < top / bound || top % bound == bound - 1)
            return u % bound;
    }
}

/// The standard random shuffle: for i = 1 ... n - 1, swaps element i with one drawn from
/// 0 ... i.
template <class Generator, class Sequence> void shuffleSequence(Generator& generator, Sequence& items)
{
    const auto n = static_cast<uint32_t>(items.size());
    for (uint32_t i = 1; i < n; ++i) {
        const uint32_t j = sampleIndex(generator, i + 1);
        if (j != i) {
            auto kept = items[i];
            items[i] = items[j];
            items[j] = kept;
        }
    }
}

} // namespace qalder
