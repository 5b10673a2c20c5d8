#pragma once

#include "core/SharedPtr.h"
#include "resources/Animation.h"

#include <cstdint>
#include <memory>

namespace qalder {

/// A window of frames of another animation, which it keeps alive; it takes the source's kind
/// and is named "source:first-last". A window of a window shows the frames of the animation
/// underneath directly, so a chain of windows costs one step per frame and one per release.
class SubAnimation : public Animation
{
public:
    /// first and last are clamped to the source's last frame and swapped when reversed.
    SubAnimation(Animation* source, uint32_t first, uint32_t last);

    uint32_t get_totalframes() const override { return last - first + 1; }
    /// The source's frame index + first; the source checks the range.
    const void* frame(uint32_t index) const override { return source->frame(index + base); }

    /// The animation whose frames it shows: the first one of a chain of windows that is not a
    /// window itself.
    Animation* getSource() const { return source.get(); }
    /// The window within the animation it was made from.
    uint32_t getFirst() const { return first; }
    uint32_t getLast() const { return last; }
    /// The frame of getSource() that this window's frame 0 shows.
    uint32_t getBase() const { return base; }

    /// The name, written out on first read (and then kept in animationName and the resource
    /// name) unless set meanwhile: a chain of windows shares the text of its names instead of
    /// copying it at every link.
    const String& getAnimationName();
    void setAnimationName(const String& text);

    /// One link of a name: the text of a name that is written out, or the link of the source's
    /// name with this window's ":first-last".
    struct NameLink
    {
        ~NameLink();

        String text;
        std::shared_ptr<NameLink> source;
        uint32_t first = 0;
        uint32_t last = 0;
    };

private:
    SharedPtr<Animation> source;
    uint32_t first = 0;
    uint32_t last = 0;
    /// The source's frame index of this window's frame 0.
    uint32_t base = 0;
    /// Null once the name is written out or set.
    std::shared_ptr<NameLink> nameLink_;
};

} // namespace qalder
