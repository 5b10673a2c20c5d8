/*
 * Helpers that check captured log text, each scanning with std::string::find from a moving
 * position so matches are taken left to right and never overlap.
 */
#include "tests/support/LogMatch.h"

namespace qalder::test {

::testing::AssertionResult holdsInOrder(const std::string& text, const std::vector<std::string>& pieces)
{
    // Each search starts past the end of the previous match, so pieces cannot share characters:
    // text "ab" with pieces {"a", "a"} fails, and an empty list of pieces succeeds.
    size_t from = 0;
    for (const std::string& piece : pieces) {
        size_t at = text.find(piece, from);
        if (at == std::string::npos)
            return ::testing::AssertionFailure() << "missing or out of order: \"" << piece << "\" in\n" << text;
        from = at + piece.size();
    }
    return ::testing::AssertionSuccess();
}

size_t occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    // Stepping by the part's length counts disjoint occurrences only: "aa" occurs twice in "aaaa",
    // not three times.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

} // namespace qalder::test
