// Test binaries have no importer beside them: the importer process they start is the one this
// build made (a variable already set wins).
#include <cstdlib>

namespace {

const bool importerNamed = [] {
    setenv("QALDER_IMPORTER", QALDER_IMPORTER_EXE, 0);
    return true;
}();

} // namespace
