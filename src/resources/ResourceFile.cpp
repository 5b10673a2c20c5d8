#include "resources/ResourceFile.h"

#include "platform/os/FileSystem.h"

namespace qalder {

bool openResourceFile(std::string_view path, std::ifstream& stream, FileIdentity* identity)
{
    // findPath answers empty for a name holding a NUL, which the system would cut short.
    std::string resolved = findPath(path);
    if (resolved.empty() || pathKind(resolved) != PathKind::File)
        return false;
    if (identity != nullptr && !fileIdentity(resolved, *identity))
        return false;
    stream.open(resolved, std::ios::in | std::ios::binary);
    return stream.is_open();
}

std::string resourceFilePath(std::string_view path)
{
    return findPath(path);
}

} // namespace qalder
