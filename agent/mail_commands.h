// The peer's mail to an agent: one message received and acted on.
#pragma once

#include <cstdint>

namespace tav {

// Waits on queue for one mail for this agent, or a signal (a due poll ends
// the wait too), and acts on it; replies go back on queue. 0 keeps the
// connection; anything else (MAIL_PEER_STOP, MAIL_DROP, an unknown command,
// a failed receive) asks for it to be dropped.
int read_mail(int64_t queue);

}  // namespace tav
