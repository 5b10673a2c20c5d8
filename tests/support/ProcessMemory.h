#pragma once

#include <cstddef>
#include <string>

namespace qalder::test {

/// This process's resident memory (VmRSS), in bytes.
size_t residentBytes();

/// The most this process has had resident (VmHWM) since it started or since resetPeakResident(),
/// in bytes.
size_t peakResidentBytes();
/// Starts peakResidentBytes() again from what is resident now.
void resetPeakResident();

/// Whether this kernel offers transparent huge pages at all.
bool hugePagesOffered();

/// The kernel's flags of the mapping that holds the address ("rd wr mr ... hg", as smaps writes
/// them), empty when no mapping holds it.
std::string mappingFlags(const void* address);

/// Whether the mapping that holds the address asks for huge pages (flag "hg").
bool hugePagesAsked(const void* address);

} // namespace qalder::test
