#pragma once

#include <cstdint>
#include <vector>

namespace qalder::test {

/// The bytes of a message, after its id byte, of a script class that holds two handles of its
/// own class: a full binary tree, every node present down to the depth (2^depth - 1 objects),
/// then two null handles each.
std::vector<uint8_t> treeMessage(uint8_t id, uint32_t depth);

} // namespace qalder::test
