// Zipped Collada scenes through the FBX scene layer. The input holds the archive's entries, each
// after a line "@@ NAME" (an input without one is a single scene.dae); they are stored with
// their checksums, so that changes to names, the manifest and the scenes reach the readers
// rather than stopping at a checksum.
#include "fuzz/loaders/fbx/SceneFuzz.h"
#include "tests/support/ZipWriter.h"

#include <string>
#include <string_view>
#include <vector>

namespace {

std::vector<qalder::test::ZipEntry> entriesOf(std::string_view text)
{
    constexpr std::string_view marker = "@@ ";
    if (!text.starts_with(marker))
        return {{"scene.dae", std::string(text)}};
    std::vector<qalder::test::ZipEntry> entries;
    for (size_t at = 0; at != std::string_view::npos;) {
        const size_t nameEnd = std::min(text.find('\n', at), text.size());
        const size_t next = nameEnd < text.size() ? text.find("\n@@ ", nameEnd) : std::string_view::npos;
        const size_t contentStart = std::min(nameEnd + 1, text.size());
        const size_t contentEnd = next == std::string_view::npos ? text.size() : next;
        entries.push_back({std::string(text.substr(at + marker.size(), nameEnd - at - marker.size())),
                           std::string(text.substr(contentStart, contentEnd - contentStart))});
        at = next == std::string_view::npos ? next : next + 1;
    }
    return entries;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string zip = qalder::test::storedZip(
        entriesOf(std::string_view(reinterpret_cast<const char*>(data), size)));
    return qalder::fuzz::fuzzScene(reinterpret_cast<const uint8_t*>(zip.data()), zip.size(), "input.dae");
}
