// SET requests from the peer, applied to the agent's registry objects.
#pragma once

#include <cstdint>

namespace tav {

// The answer to a SET request in message (8 + length bytes): MAIL_ACK or MAIL_NAK.
uint64_t apply_set_request(unsigned char *message, long length);

}  // namespace tav
