#pragma once

#include "core/Array.h"
#include "core/String.h"
#include "script/AngelScriptFwd.h"

namespace qalder {

/// A current directory that scripts move through and list ("Filesystem"). It starts at the
/// process's working directory and never changes the process's own. Counted by script
/// handles. Failures are return values only: nothing is raised or logged. Script thread.
class ScriptFilesystem
{
public:
    ScriptFilesystem();
    ScriptFilesystem(const ScriptFilesystem&) = delete;
    ScriptFilesystem& operator=(const ScriptFilesystem&) = delete;

    void addRef();
    void release();

    /// An absolute path (beginning with '/' or '\', or holding ':') replaces the current
    /// path, anything else is appended after '/'; the result is normalised ('.', '..' and
    /// repeated separators resolved by name, '/' between names, '..' at the root staying
    /// there). False, with the current path kept, when the result names no directory.
    bool changeCurrentPath(const String& path);
    const String& getCurrentPath() const { return currentPath_; }
    /// Whether the path, taken relative to the current path unless absolute, is a directory.
    bool isDir(const String& path) const;
    /// Appends the names of the current path's sub-directories (directories true) or of its
    /// other entries, in the order the system lists them; nothing when it cannot be listed.
    void listNames(bool directories, Array<String>& names) const;

private:
    ~ScriptFilesystem() = default;

    String resolve(const String& path) const;

    int references_ = 1;
    String currentPath_;
};

/// Registers "Filesystem"; the script array must be registered first.
void registerScriptFilesystem(asIScriptEngine* engine);

} // namespace qalder
