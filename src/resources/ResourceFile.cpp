#include "resources/ResourceFile.h"

#include "platform/os/FileSystem.h"

#include <sys/stat.h>

namespace qalder {

bool openResourceFile(std::string_view path, std::ifstream& stream)
{
    // The system would read the name only up to a NUL and open another file.
    if (path.empty() || path.find('\0') != std::string_view::npos)
        return false;
    std::string resolved = findPath(path);
    struct stat status;
    if (resolved.empty() || stat(resolved.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    stream.open(resolved, std::ios::in | std::ios::binary);
    return stream.is_open();
}

} // namespace qalder
