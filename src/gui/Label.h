#pragma once

#include "core/SharedPtr.h"
#include "core/String.h"
#include "gui/GuiElement.h"
#include "resources/BitmapFont.h"

namespace qalder {

/// A GUI element showing text in a bitmap font: one glyph quad per character, one surface per
/// font page over one shared mesh. Its size is the extent of the laid-out text.
class Label : public GuiElement
{
public:
    /// The longest text a label shows, in bytes (each glyph costs its mesh about 150 bytes).
    static constexpr uint32_t maxTextLength = 1u << 20;

    /// A text longer than maxTextLength is the fatal error "Cannot show a text of N bytes in a
    /// label: a label shows at most 1048576".
    Label(BitmapFont* font, const String& text);
    /// Layout, text and font; no model until the text or the font is set.
    Label(const Label& other);
    ~Label() override;

    /// Refused like the constructor's text, keeping the label as it was.
    void set_text(const String& text);
    String get_text() const { return text_; }
    void set_font(BitmapFont* font);
    BitmapFont* get_font() const { return font_.get(); }
    /// Moves the built glyphs left by half the width, once per call.
    void centerMesh();

private:
    void build();

    String text_;
    SharedPtr<BitmapFont> font_;
};

} // namespace qalder
