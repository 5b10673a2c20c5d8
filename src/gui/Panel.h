#pragma once

#include "gui/GuiElement.h"

namespace qalder {

/// A GUI element drawn as one flat rectangle of its size, hanging down and to the right of its
/// origin and facing -Y. Its look is its quad model's material.
class Panel : public GuiElement
{
public:
    Panel();
    Panel(float width, float height);
    /// The source's layout (size, margin, padding, alignments) with a quad of its own.
    Panel(const Panel& other);

    /// Rebuilds the quad at the new size and places the panel again. The quad's model is new:
    /// a material set on the old one is gone.
    void resize(float width, float height);

private:
    void buildQuad();
};

} // namespace qalder
