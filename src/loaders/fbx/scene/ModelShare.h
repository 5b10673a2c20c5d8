#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

namespace qalder::fbx {

/// What the heap adds to each block it gives (its header, and the rounding up to 16 bytes): a
/// small record costs little less than that, so counts add it for every block they make.
inline constexpr uint64_t HEAP_BLOCK_BYTES = 16;

/// What the game may still build of one model: the model's share of memory, the author's bound
/// (ImportLimits::modelBytes) whatever the file's size, less what has been counted against it. A
/// load counts what it builds before building it, and refuses the model past its share.
class ModelShare
{
public:
    explicit ModelShare(uint64_t bytes = 0) : bytes_(bytes), left_(bytes) {}

    /// Counts the bytes when they fit in what is left; false, counting nothing, when they do not.
    bool take(uint64_t bytes)
    {
        if (bytes > left_) {
            exceeded_ = true;
            return false;
        }
        left_ -= bytes;
        most_ = std::max(most_, bytes_ - left_);
        return true;
    }
    /// Whether the bytes would fit in what is left, counting nothing; a refusal as take's.
    bool fits(uint64_t bytes)
    {
        if (bytes > left_)
            exceeded_ = true;
        return bytes <= left_;
    }
    /// Marks the model past its share, as a refused take does: a build that counts as it goes
    /// found it so.
    void refuse() { exceeded_ = true; }
    /// Hands back bytes taken earlier: scratch that is freed, or an estimate above what was built.
    void giveBack(uint64_t bytes) { left_ += bytes; }
    uint64_t left() const { return left_; }
    /// The most that was counted at once: what the load took at its height, as counted.
    uint64_t most() const { return most_; }
    /// Whether a take was refused: the model is larger than its share.
    bool exceeded() const { return exceeded_; }
    /// The reason a load gives for a model past its share.
    std::string reason() const
    {
        return "The model would take more memory than its share of " + std::to_string(bytes_ >> 20) + " MiB";
    }

private:
    uint64_t bytes_;
    uint64_t left_;
    uint64_t most_ = 0;
    bool exceeded_ = false;
};

/// The sum, held at the largest value instead of wrapping: counts of a hostile scene may add up past
/// 64 bits.
inline uint64_t addBytes(uint64_t a, uint64_t b)
{
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

/// The product, held at the largest value as addBytes holds the sum.
inline uint64_t timesBytes(uint64_t count, uint64_t bytes)
{
    return bytes != 0 && count > UINT64_MAX / bytes ? UINT64_MAX : count * bytes;
}

} // namespace qalder::fbx
