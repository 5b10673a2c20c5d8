/*
 * Writes an id byte, then one presence bit per child slot of a full binary tree.
 */
#include "tests/support/TreeMessage.h"

#include "network/transport/BitStream.h"

namespace qalder::test {

std::vector<uint8_t> treeMessage(uint8_t id, uint32_t depth)
{
    BitStream out;
    out.writeBits(id, 8);
    auto write = [&](auto&& self, uint32_t level) -> void {
        for (int child = 0; child < 2; ++child) {
            // Depth 2 writes 1 0 0 1 0 0: each present child is followed by its own two slots.
            out.writeBool(level < depth);
            if (level < depth)
                self(self, level + 1);
        }
    };
    write(write, 1);
    return out.getBytes();
}

} // namespace qalder::test
