#include "script/addons/ScriptFilesystem.h"

#include "platform/os/FileSystem.h"
#include "script/ScriptApiFrame.h"
#include "script/ScriptBinder.h"
#include "script/addons/CScriptArray.h"

#include <angelscript.h>

#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace qalder {

namespace {

bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

/// Names written for a system with drive letters count as absolute when they hold ':'.
bool isAbsolute(const String& path)
{
    return (!path.isEmpty() && isSeparator(path[0])) || path.findFirst(':') != path.length();
}

/// The path with '.' and empty names dropped and each '..' taking away the name before it, its
/// names joined by '/'. A path from the root keeps its one separator, and '..' there stays at
/// the root; a relative path keeps the '..' it cannot take away.
String normalised(const String& path)
{
    bool rooted = !path.isEmpty() && isSeparator(path[0]);
    std::vector<std::string_view> names;
    std::string_view rest = path.view();
    while (!rest.empty()) {
        size_t end = 0;
        while (end < rest.size() && !isSeparator(rest[end]))
            ++end;
        std::string_view name = rest.substr(0, end);
        rest.remove_prefix(end < rest.size() ? end + 1 : end);
        if (name.empty() || name == ".")
            continue;
        if (name == "..") {
            if (!names.empty() && names.back() != "..")
                names.pop_back();
            else if (!rooted)
                names.push_back(name);
            continue;
        }
        names.push_back(name);
    }
    std::string joined = rooted ? "/" : "";
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            joined += '/';
        joined += names[i];
    }
    return String(std::string_view(joined));
}

} // namespace

ScriptFilesystem::ScriptFilesystem() : currentPath_(String(currentDirectory())) {}

void ScriptFilesystem::addRef()
{
    asAtomicInc(references_);
}

void ScriptFilesystem::release()
{
    if (asAtomicDec(references_) == 0)
        delete this;
}

bool ScriptFilesystem::changeCurrentPath(const String& path)
{
    String changed = normalised(resolve(path));
    // A failed change leaves the script where it was, not in a place that does not exist.
    if (pathKind(changed.view()) != PathKind::Directory)
        return false;
    currentPath_ = changed;
    return true;
}

bool ScriptFilesystem::isDir(const String& path) const
{
    return pathKind(resolve(path).view()) == PathKind::Directory;
}

void ScriptFilesystem::listNames(bool directories, Array<String>& names) const
{
    std::vector<DirectoryEntry> entries;
    listDirectory(currentPath_.view(), entries);
    for (const DirectoryEntry& entry : entries)
        if ((entry.kind == PathKind::Directory) == directories)
            names.add(String(entry.name));
}

String ScriptFilesystem::resolve(const String& path) const
{
    return isAbsolute(path) ? path : String(currentPath_, "/", path);
}

namespace {

String* getCurrentPathHandle(const ScriptFilesystem* self)
{
    // A plain handle result: the script receives the one reference taken here.
    auto* path = new String(self->getCurrentPath());
    if (path)
        scriptAddRef(path);
    return path;
}

/// A new "Array<String@>" of the names, made in the engine of the running script.
CScriptArray* namesArray(const ScriptFilesystem* self, bool directories)
{
    asIScriptContext* context = asGetActiveContext();
    if (context == nullptr)
        return nullptr;
    CScriptArray* array = CScriptArray::create(context->GetEngine()->GetTypeInfoByDecl("Array<String@>"));
    if (array == nullptr)
        return nullptr;
    Array<String> names;
    self->listNames(directories, names);
    for (const String& name : names) {
        auto* element = new String(name);
        if (element == nullptr)
            break;
        // The array takes its own reference; ours goes again, freeing the name if it was refused.
        scriptAddRef(element);
        array->add(&element);
        scriptRelease(element);
    }
    return array;
}

CScriptArray* getDirs(const ScriptFilesystem* self)
{
    return namesArray(self, true);
}

CScriptArray* getFiles(const ScriptFilesystem* self)
{
    return namesArray(self, false);
}

} // namespace

void registerScriptFilesystem(asIScriptEngine* engine)
{
    const ScriptApi::TypeBinder r = ScriptApi::declareSelfCountedType<ScriptFilesystem>(engine, "Filesystem");
    r.method("bool changeCurrentPath(const String &in)", &ScriptFilesystem::changeCurrentPath);
    r.method("String@ getCurrentPath() const", getCurrentPathHandle);
    r.method("Array<String@> @getDirs()", getDirs);
    r.method("Array<String@> @getFiles()", getFiles);
    r.method("bool isDir(const String &in)", &ScriptFilesystem::isDir);
}

} // namespace qalder
