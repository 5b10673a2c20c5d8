/*
 * Looks up script and asset paths on a case-sensitive disk. resolve turns backslashes into slashes
 * and, when the path does not exist as written, walks it component by component, using each
 * directory's case-insensitive match until a component matches nothing. findPath, pathKind,
 * listDirectory and findFile all go through resolve, so each accepts the same loose spelling.
 * pathKind and findFile then stat the result, which follows links.
 */
#include "platform/os/FileSystem.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace qalder {

namespace {

std::string joinPath(const std::string& directory, const std::string& name)
{
    if (directory.empty())
        return name;
    // Avoids a doubled slash when the directory is the root "/".
    if (directory.back() == '/')
        return directory + name;
    return directory + '/' + name;
}

bool exists(const std::string& path)
{
    struct stat status;
    // lstat, so a dangling link still counts as present and is not replaced by a case match.
    return lstat(path.c_str(), &status) == 0;
}

/// The entry of the directory equal to name without regard to ASCII case; the first in byte
/// order when several are, so the choice does not depend on the listing order.
bool findEntryNoCase(const std::string& directory, const std::string& name, std::string& found)
{
    DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
    if (dir == nullptr)
        return false;
    bool any = false;
    while (const dirent* entry = readdir(dir)) {
        if (strcasecmp(entry->d_name, name.c_str()) != 0)
            continue;
        // Keeps the smallest name byte by byte: of "Data" and "data" it keeps "Data", since 'D'
        // (0x44) sorts before 'd' (0x64).
        if (!any || std::strcmp(entry->d_name, found.c_str()) < 0)
            found = entry->d_name;
        any = true;
    }
    closedir(dir);
    return any;
}

PathKind kindOf(const std::string& path)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        return PathKind::Missing;
    if (S_ISDIR(status.st_mode))
        return PathKind::Directory;
    if (S_ISREG(status.st_mode))
        return PathKind::File;
    return PathKind::Other;
}

std::string resolve(std::string_view path)
{
    // A name with a zero byte inside would reach the system cut short, naming another file.
    if (path.find('\0') != std::string_view::npos)
        return std::string();
    std::string text(path);
    for (char& c : text)
        if (c == '\\')
            c = '/';
    if (text.empty() || exists(text))
        return text;

    // The root starts as "/" so joinPath gives "/usr". A relative path starts empty, so the first
    // listing is of ".".
    std::string result = text[0] == '/' ? "/" : "";
    bool matching = true;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string::npos)
            end = text.size();
        std::string component = text.substr(start, end - start);
        start = end + 1;
        if (component.empty())
            continue;
        std::string candidate = joinPath(result, component);
        // Once a component matches nothing, matching stays off and the rest are appended as
        // written, keeping the tail of a path still to be created.
        if (matching && component != "." && component != ".." && !exists(candidate)) {
            std::string found;
            if (findEntryNoCase(result, component, found))
                candidate = joinPath(result, found);
            else
                matching = false;
        }
        result = candidate;
    }
    // A trailing separator survives: "Dir\" becomes "dir/" when only "dir" exists.
    if (text.back() == '/' && !result.empty() && result.back() != '/')
        result += '/';
    return result;
}

} // namespace

std::string findPath(std::string_view path)
{
    return resolve(path);
}

PathKind pathKind(std::string_view path)
{
    std::string resolved = resolve(path);
    // resolve returns empty only for empty input or an embedded zero byte, and both count as
    // Missing.
    return resolved.empty() ? PathKind::Missing : kindOf(resolved);
}

bool listDirectory(std::string_view path, std::vector<DirectoryEntry>& entries)
{
    std::string directory = resolve(path);
    if (directory.empty())
        return false;
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr)
        return false;
    while (const dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        DirectoryEntry listed;
        listed.name = entry->d_name;
        if (entry->d_type == DT_DIR)
            listed.kind = PathKind::Directory;
        else if (entry->d_type == DT_REG)
            listed.kind = PathKind::File;
        else // links and file systems that do not say: ask for what the name leads to
            listed.kind = kindOf(joinPath(directory, entry->d_name));
        entries.push_back(std::move(listed));
    }
    closedir(dir);
    return true;
}

std::string currentDirectory()
{
    // A null buffer with size zero makes glibc's getcwd allocate the string, hence the free.
    char* directory = getcwd(nullptr, 0);
    if (directory == nullptr)
        return std::string();
    std::string result(directory);
    std::free(directory);
    return result;
}

bool findFile(std::string_view path, std::string& found, FileIdentity* identity)
{
    // Looked up once: a missing name costs a listing of its folder each time.
    std::string resolved = resolve(path);
    struct stat status;
    // stat follows links, so a link to a regular file is accepted and the identity is its
    // target's.
    if (resolved.empty() || stat(resolved.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    if (identity != nullptr) {
        identity->device = uint64_t(status.st_dev);
        identity->inode = uint64_t(status.st_ino);
    }
    found = std::move(resolved);
    return true;
}

} // namespace qalder
