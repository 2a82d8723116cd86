// Decoding of the trap mail that agents send to the peer (MAIL_TRAP and
// MAIL_COMPOUND_TRAP), checked against the message's real length: the one
// decoder of trap mail, for `tavpeer serve` and its AgentX notifications.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "peer_queue.h"

namespace tavpeer {

struct TrapObject {
    std::string name;  // "NOOBJNEEDED" when the trap names none
    uint32_t trap_id = 0;
    std::vector<int32_t> index;
    std::vector<uint32_t> varbinds;
};

struct DecodedTrap {
    bool compound = false;
    uint32_t trap_id = 0;
    std::vector<TrapObject> objects;  // one for MAIL_TRAP
    std::string text;
    uint32_t extra = 0;  // the compound trap's extra word
};

struct TrapResult {
    bool ok = false;
    DecodedTrap trap;
    std::string error;  // why the message is malformed
};

// Decodes a MAIL_TRAP or MAIL_COMPOUND_TRAP message (the queue buffer, mtype
// first); every count is checked against the bytes the message really holds,
// and what the library never sends (a compound trap without objects, a text
// without its zero, another command) is refused.
TrapResult decode_trap(std::span<const unsigned char> message);
// Whether the message (mtype first) is long enough for a header and carries
// MAIL_TRAP or MAIL_COMPOUND_TRAP: a cheap look before decode_trap.
bool is_trap_mail(std::span<const unsigned char> message);

// One line: object names, trap id, indexes, varbind numbers and the text.
std::string format_trap(const DecodedTrap &trap);

}  // namespace tavpeer
