#include "loaders/fbx/scene/ImportRunner.h"

#include "loaders/fbx/scene/FileRead.h"

#include <memory>
#include <string_view>

namespace qalder::fbx {

bool ImportRunner::runFile(int descriptor, uint64_t size, const ImportLimits& limits, ImporterOutput& output,
                           std::string& reason, const WhileImporting& meanwhile)
{
    std::unique_ptr<char[]> bytes;
    size_t read = 0;
    if (!readFileFrom(descriptor, size, bytes, read)) {
        reason = "Unable to read the file";
        return false;
    }
    return run(std::string_view(bytes.get(), read), limits, output, reason, meanwhile);
}

} // namespace qalder::fbx
