// The question the subagent asks when a manager sets a value: hand it to the
// owning agent as MAIL_SET and say how the agent answered.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace tavpeer {

struct SetCall {
    int64_t mailbox = -1;  // the owning agent, from the registry file
    std::string object;    // the object's name
    uint32_t item = 0;     // the item's position
    std::string value;     // the bytes the agent stores
    std::chrono::milliseconds timeout{0};
};

enum class SetOutcome { ack, nak, no_answer, not_sent };

using SetExchange = std::function<SetOutcome(const SetCall &)>;

}  // namespace tavpeer
