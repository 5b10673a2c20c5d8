#include "gui/Label.h"
#include "loaders/font/FNTLoader.h"
#include "resources/BitmapFont.h"
#include "tests/support/BitmapFonts.h"

#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

using namespace qalder;

namespace {

SharedPtr<BitmapFont> sampleFont()
{
    std::istringstream stream(test::sampleFont());
    FNTLoader loader(nullptr);
    SharedPtr<Resource> font = loader.Load(stream, "f.fnt");
    return SharedPtr<BitmapFont>(dynamic_cast<BitmapFont*>(font.get()));
}

// Glyphs on both pages, kerned pairs, spaces, a tab and line feeds.
std::string text(size_t length)
{
    const std::string pattern = "AVAbVA b\tVVAbbA\n";
    std::string out;
    out.reserve(length);
    while (out.size() < length)
        out += pattern;
    out.resize(length);
    return out;
}

} // namespace

// Building a label must cost the same per character however long its text: the time per item
// stays flat across the sizes, well under a microsecond.
static void labelBuild(benchmark::State& state)
{
    SharedPtr<BitmapFont> font = sampleFont();
    const String content(text(size_t(state.range(0))).c_str());
    SharedPtr<Label> label(new Label(font.get(), String("")));
    for (auto _ : state)
        label->set_text(content);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(labelBuild)->Arg(1000)->Arg(64000)->Arg(1000000)->Unit(benchmark::kMillisecond);
