// The byte limit of the peer's queue, as `tavpeer serve --queue-bytes` sets it.
#pragma once

#include <string>

#include "peer_queue.h"

namespace tavpeer {

// Sets the queue's byte limit to bytes. Empty on success, else why not: a
// limit below kernel.msgmax (a message that long would never fit, and the
// agent would keep it for good), or the kernel's refusal (above
// kernel.msgmnb only a process with CAP_SYS_RESOURCE may raise it).
std::string set_queue_limit(const PeerQueue &queue, unsigned long bytes);

// The same refusals, found on a private queue of the process's own (made
// and removed again), so that they come before the agents' queue is touched.
std::string try_queue_limit(unsigned long bytes);

}  // namespace tavpeer
