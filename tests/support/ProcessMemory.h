#pragma once

#include <cstddef>
#include <string>

namespace qalder::test {

/// This process's resident memory (VmRSS), in bytes.
size_t residentBytes();

/// The most this process has held resident (VmHWM), in bytes, since it started or since
/// resetPeakResident.
size_t peakResidentBytes();

/// Starts the peak over from what is resident now, the heap's free pages handed back first.
void resetPeakResident();

/// Whether this kernel offers transparent huge pages at all.
bool hugePagesOffered();

/// The kernel's flags of the mapping that holds the address ("rd wr mr ... hg", as smaps writes
/// them), empty when no mapping holds it.
std::string mappingFlags(const void* address);

/// Whether the mapping that holds the address asks for huge pages (flag "hg").
bool hugePagesAsked(const void* address);

} // namespace qalder::test
