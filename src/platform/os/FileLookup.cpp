/*
 * Resolves a path on disk without regard to letter case. After toForwardSlashes, it walks the path
 * one component at a time: it keeps each component that exists as written, and replaces the others
 * by a directory entry that matches them case-insensitively.
 */
#include "platform/os/FileLookup.h"

#include "core/String.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

namespace {

bool exists(const String& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

/// The entry of `directory` whose name matches `name` without regard to case; empty when none.
String matchEntry(const String& directory, const String& name)
{
    // An empty directory means the path is relative and nothing is resolved yet, so the working
    // directory is listed.
    DIR* dir = opendir(directory.isEmpty() ? "." : directory.c_str());
    if (dir == nullptr)
        return String();
    String found;
    while (dirent* entry = readdir(dir)) {
        if (strcasecmp(entry->d_name, name.c_str()) == 0) {
            found = entry->d_name;
            break;
        }
    }
    closedir(dir);
    return found;
}

} // namespace

String findFileIgnoringCase(const String& path)
{
    String wanted = toForwardSlashes(path);
    if (exists(wanted) || wanted.isEmpty())
        return wanted;

    // Walk the components, keeping each one that exists as written and looking up the others.
    String resolved;
    uint32_t start = 0;
    // An absolute path keeps its leading slash, and the walk starts after it.
    if (wanted[0] == '/') {
        resolved = "/";
        start = 1;
    }
    while (start <= wanted.length()) {
        uint32_t slash = wanted.findFirst('/', start);
        String component(wanted.getData() + start, slash - start);
        start = slash + 1;
        if (component.isEmpty())
            continue;
        String candidate(resolved, component);
        if (!exists(candidate) && component != "." && component != "..") {
            String match = matchEntry(resolved, component);
            // One component that matches nothing makes the whole converted path come back, not the
            // part resolved so far.
            if (match.isEmpty())
                return wanted;
            candidate = String(resolved, match);
        }
        resolved = slash < wanted.length() ? String(candidate, "/") : candidate;
    }
    return resolved;
}
