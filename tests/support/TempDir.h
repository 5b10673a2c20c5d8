#pragma once

#include <filesystem>
#include <string>

namespace qalder::test {

/// A fresh directory under the system's temporary folder, made with a unique name (two runs of
/// the same test never share it) and removed with everything in it when the object goes.
class TempDir
{
public:
    explicit TempDir(const std::string& prefix = "qalder-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    /// The path of a name inside the directory.
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    /// Writes the file (and the folders it lies in) with exactly these bytes; returns its path.
    std::filesystem::path write(const std::string& name, const std::string& content) const;
    /// The whole file's bytes, empty when it cannot be read.
    std::string read(const std::string& name) const;

private:
    std::filesystem::path path_;
};

/// The whole file's bytes, empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);

} // namespace qalder::test
