#include "tests/support/FatalError.h"

#include "core/Error.h"

namespace qalder::test {

std::string fatalText(const std::function<void()>& f)
{
    try {
        f();
    } catch (const QalderException& e) {
        return e.text();
    }
    return "";
}

} // namespace qalder::test
