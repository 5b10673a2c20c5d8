#include "resources/ResourceFile.h"

#include "platform/os/FileSystem.h"

namespace qalder {

bool openResourceFile(std::string_view path, std::ifstream& stream, FileIdentity* identity)
{
    // findFile refuses a name holding a NUL, which the system would cut short.
    std::string resolved;
    if (!findFile(path, resolved, identity))
        return false;
    stream.open(resolved, std::ios::in | std::ios::binary);
    return stream.is_open();
}

std::string resourceFilePath(std::string_view path)
{
    return findPath(path);
}

} // namespace qalder
