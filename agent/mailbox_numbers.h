// Mailbox numbers, the message types of the peer queue: mail for the peer
// travels with type 1, mail for an agent with the agent's process id. Free of
// the public header, so that tavpeer's AgentX side, which must not see it
// (tools/tavpeer/agentx/subagent.h), holds mailboxes to the same rule.
#pragma once

#include <cstdint>

namespace tav {

// Mail for the peer travels with this type; mail for an agent with its pid.
inline constexpr int64_t kPeerMailType = 1;

// Whether mailbox can name an agent: a process id, so above the peer's type
// and at most the largest pid_t. Mail of any other type would come back to
// the peer or never be taken.
inline constexpr bool is_agent_mailbox(int64_t mailbox) { return mailbox > kPeerMailType && mailbox <= INT32_MAX; }

}  // namespace tav
