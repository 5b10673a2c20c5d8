#include "tests/support/FakeClock.h"

namespace qalder::test {

uint64_t fakeNow = 0;

uint64_t fakeClock()
{
    return fakeNow * 1000000u;
}

} // namespace qalder::test
