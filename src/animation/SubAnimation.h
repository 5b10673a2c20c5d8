#pragma once

#include "core/SharedPtr.h"
#include "resources/Animation.h"

#include <cstdint>

namespace qalder {

/// A window of frames of another animation, which it keeps alive; it takes the source's kind
/// and is named "source:first-last".
class SubAnimation : public Animation
{
public:
    /// first and last are clamped to the source's last frame and swapped when reversed.
    SubAnimation(Animation* source, uint32_t first, uint32_t last);

    uint32_t get_totalframes() const override { return last - first + 1; }
    /// The source's frame index + first; the source checks the range.
    const void* frame(uint32_t index) const override { return source->frame(index + first); }

    Animation* getSource() const { return source.get(); }
    uint32_t getFirst() const { return first; }
    uint32_t getLast() const { return last; }

private:
    SharedPtr<Animation> source;
    uint32_t first = 0;
    uint32_t last = 0;
};

} // namespace qalder
