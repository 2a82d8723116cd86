// Trap mail (MAIL_TRAP, MAIL_COMPOUND_TRAP) as a notification carries it:
// tavpeer's one trap decoder (trap_decode.h) takes the mail apart, and its
// result is handed on here as plain values, for the code that calls Net-SNMP
// and must not see the library's header (see subagent.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

// message: the queue buffer, mtype included (8 + the queue's length bytes).
// Nothing for other commands or malformed mail.
std::optional<Notification> notification_of(const void *message, std::size_t size);

}  // namespace tavpeer::agentx
