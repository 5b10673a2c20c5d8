#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qalder {

// Files and directories as scripts and assets name them. Those names were written on a
// case-insensitive system with '\' as a separator, so every lookup here accepts both
// separators and falls back to a case-insensitive match when the exact path does not exist.
// All functions are safe on any thread.

/// What a path names, following symbolic links.
enum class PathKind
{
    Missing,
    File,
    Directory,
    Other,
};

/// One name in a directory listing.
struct DirectoryEntry
{
    std::string name;
    PathKind kind = PathKind::Missing;
};

/// The path as it exists on disk: '\' becomes '/', and each component that does not exist
/// as written is replaced by the entry of its directory that matches it without regard to
/// ASCII letter case. Components from the first one that matches nothing on are kept as
/// written, so the result also names a file still to be created.
std::string findPath(std::string_view path);
/// The kind of what the path names (looked up with findPath); Missing when nothing is there.
PathKind pathKind(std::string_view path);
/// Appends the entries of a directory (looked up with findPath) in the order the system lists
/// them, without "." and ".."; false when it cannot be listed.
bool listDirectory(std::string_view path, std::vector<DirectoryEntry>& entries);
/// The process's working directory; empty when it cannot be read.
std::string currentDirectory();

/// Tells files apart whatever path names them ("./", doubled separators, links).
struct FileIdentity
{
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};
/// The regular file the path names, looked up once with findPath: its path on disk and, when
/// asked, its identity; false when what is there is no regular file.
bool findFile(std::string_view path, std::string& found, FileIdentity* identity = nullptr);

} // namespace qalder
