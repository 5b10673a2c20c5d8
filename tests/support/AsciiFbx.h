#pragma once

#include <string>

namespace qalder::test {

/// An ASCII FBX file's start, up to its objects.
extern const char* const ASCII_FBX_START;

/// An ASCII FBX file of a chain of `joints` joints (two or more), each 1 along Y from its parent,
/// a square skinned to the first and the last, and one take ("Take") of `seconds` at 30 frames a
/// second in which every joint turns about Z through `keys` keys spread evenly over the take (at
/// least two: its first and last frame).
std::string skeletonTakeFbx(int joints, int seconds, int keys);

} // namespace qalder::test
