#include "tests/support/FakeClock.h"

namespace qalder::test {

uint32_t fakeNow = 0;

uint32_t fakeClock()
{
    return fakeNow;
}

} // namespace qalder::test
