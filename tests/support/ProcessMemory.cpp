/*
 * Reads this process's memory figures from the Linux proc and sys files: sizes from
 * /proc/self/status, and the flags of one mapping from /proc/self/smaps.
 */
#include "tests/support/ProcessMemory.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace qalder::test {

namespace {

// Takes the first line starting with the key; strtoull skips the spaces after it and stops at "
// kB", so "VmRSS:   2048 kB" gives 2048 * 1024 = 2097152 bytes. A missing key or unreadable file
// gives 0.
size_t statusBytes(const std::string& key)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(key))
            return size_t(std::strtoull(line.c_str() + key.size(), nullptr, 10)) * 1024;
    return 0;
}

} // namespace

size_t residentBytes()
{
    return statusBytes("VmRSS:");
}

size_t peakResidentBytes()
{
    return statusBytes("VmHWM:");
}

void resetPeakResident()
{
    // Writes the control value to the kernel's clear_refs file, after which VmHWM restarts from
    // the current resident size.
    std::ofstream("/proc/self/clear_refs") << "5";
}

bool hugePagesOffered()
{
    // Only the presence of the sysfs file is checked, not which mode it selects.
    return std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled").good();
}

std::string mappingFlags(const void* address)
{
    const auto at = reinterpret_cast<uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    // Each mapping's header line sets whether the address lies in it, and the next VmFlags line
    // read while inside is that mapping's.
    for (std::string line; std::getline(smaps, line);) {
        // A mapping's first line: "start-end perms offset device inode path".
        if (const size_t dash = line.find('-');
            dash != std::string::npos && line.find(':') > dash && std::isxdigit(static_cast<unsigned char>(line[0]))) {
            const uintptr_t start = std::strtoull(line.c_str(), nullptr, 16);
            const uintptr_t end = std::strtoull(line.c_str() + dash + 1, nullptr, 16);
            inside = start <= at && at < end;
        } else if (inside && line.starts_with("VmFlags:")) {
            // Skips the spaces after the 8 characters of "VmFlags:".
            return line.substr(line.find_first_not_of(' ', 8));
        }
    }
    return {};
}

bool hugePagesAsked(const void* address)
{
    // Padding with spaces makes " hg " match a whole flag at either end: "rd wr hg" becomes " rd
    // wr hg ", which holds it, and empty flags give false.
    return (" " + mappingFlags(address) + " ").find(" hg ") != std::string::npos;
}

} // namespace qalder::test
