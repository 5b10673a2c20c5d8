#pragma once

#include "platform/os/FileSystem.h"

#include <fstream>
#include <string>
#include <string_view>

namespace qalder {

/// Opens an asset file for reading in binary mode, looked up as assets name them ('\' as a
/// separator, case-insensitive fallback). Only regular files open: a name holding a NUL, a
/// directory, a FIFO or a device gives false, and nothing is opened (a FIFO would block).
/// With identity, also tells which file it is.
bool openResourceFile(std::string_view path, std::ifstream& stream, FileIdentity* identity = nullptr);
/// The file openResourceFile opens for the path, for readers that open it themselves; empty for a
/// name holding a NUL.
std::string resourceFilePath(std::string_view path);

} // namespace qalder
