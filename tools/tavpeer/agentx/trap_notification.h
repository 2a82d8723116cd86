// Trap mail (MAIL_TRAP, MAIL_COMPOUND_TRAP) as a notification carries it:
// the serve loop decodes the mail once with tavpeer's one trap decoder
// (trap_decode.h), and its result is handed on here as plain values, for the
// code that calls Net-SNMP and must not see the library's header (see
// subagent.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavpeer {
struct DecodedTrap;
}

namespace tavpeer::agentx {

struct NotificationObject {
    std::string name;
    std::vector<int32_t> index;
    std::vector<uint32_t> varbinds;  // item positions in the named object
};

struct Notification {
    uint32_t id = 0;
    std::string text;
    std::vector<NotificationObject> objects;  // without the blocks that name no object
};

Notification notification_of(const DecodedTrap &trap);

}  // namespace tavpeer::agentx
