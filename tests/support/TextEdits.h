#pragma once

#include <string>

namespace qalder::test {

/// The text with every one of a byte replaced, as when a file's line ends are rewritten.
inline std::string replacedEvery(const std::string& text, char from, const std::string& to)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == from)
            out += to;
        else
            out += c;
    }
    return out;
}

} // namespace qalder::test
