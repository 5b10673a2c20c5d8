#include "animation/SubAnimation.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qalder {

SubAnimation::NameLink::~NameLink()
{
    // Released link by link, not by recursion: a chain of windows may be deeper than the stack.
    std::shared_ptr<NameLink> next = std::move(source);
    while (next && next.use_count() == 1)
        next = std::move(next->source);
}

SubAnimation::SubAnimation(Animation* animationSource, uint32_t firstFrame, uint32_t lastFrame)
    : Animation(String(), String(), animationSource->getKind()), source(animationSource)
{
    // For a source without frames the limit wraps to the largest value and the window stands;
    // asking such a window for a frame meets the source's own range check.
    uint32_t limit = animationSource->get_totalframes() - 1;
    first = firstFrame < limit ? firstFrame : limit;
    last = lastFrame < limit ? lastFrame : limit;
    if (first > last)
        std::swap(first, last);
    base = first;
    nameLink_ = std::make_shared<NameLink>();
    nameLink_->first = first;
    nameLink_->last = last;
    // first is at most the window's last frame, so base never passes the source's own last.
    if (auto* window = dynamic_cast<SubAnimation*>(animationSource)) {
        source = window->source;
        base += window->base;
        if (window->nameLink_)
            nameLink_->source = window->nameLink_;
        else
            nameLink_->text = window->animationName;
    } else {
        nameLink_->text = animationSource->animationName;
    }
    timestep = animationSource->timestep;
    totaltime = static_cast<float>(last - first + 1) * timestep;
}

const String& SubAnimation::getAnimationName()
{
    if (!nameLink_)
        return animationName;
    // The links from this window back to the first name written out, then their text in
    // order: one pass over the whole name.
    std::vector<const NameLink*> links;
    const NameLink* link = nameLink_.get();
    for (; link->source; link = link->source.get())
        links.push_back(link);
    links.push_back(link);
    std::string text(link->text.view());
    for (auto at = links.rbegin(); at != links.rend(); ++at)
        text.append(":").append(std::to_string((*at)->first)).append("-").append(std::to_string((*at)->last));
    setAnimationName(String(std::string_view(text)));
    return animationName;
}

void SubAnimation::setAnimationName(const String& text)
{
    animationName = text;
    name = text;
    nameLink_.reset();
}

} // namespace qalder
