// Trap mail (MAIL_TRAP, MAIL_COMPOUND_TRAP) taken apart into plain values,
// every count checked against the bytes that really arrived.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavpeer::agentx {

struct TrapObject {
    std::string name;  // empty when the trap names no object
    std::vector<int32_t> index;
    std::vector<uint32_t> varbinds;  // item positions in the named object
};

struct Trap {
    uint32_t id = 0;
    std::string text;
    std::vector<TrapObject> objects;
};

// message: the queue buffer, mtype included (8 + the queue's length bytes).
// Nothing for other commands or malformed mail.
std::optional<Trap> decode_trap(const void *message, std::size_t size);

}  // namespace tavpeer::agentx
