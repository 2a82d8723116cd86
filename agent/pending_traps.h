// Traps raised while the peer is absent, or whose send failed, kept in the
// order they were raised until a flush sends them: after the next connection,
// before the next trap, and after each poll while connected.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tav {

// Keeps a copy of a complete trap message: length is the queue length (the
// bytes after mtype, as for send_msg), so 8 + length bytes are copied. The
// message's cmd is already MAIL_TRAP or MAIL_COMPOUND_TRAP; the other header
// fields are filled when it is sent. 0, or -1 when memory ran out.
int pending_traps_append(const void *message, uint32_t length);

// Sends the kept traps to peer_mbox in order, each with a new sequence number
// and mtype 1. Stops at the first send that fails: that trap and every later
// one stay kept, in order, for the next flush; when the queue is gone, the
// connection is dropped too (lose_peer). A trap too long for any queue is
// dropped with a warning instead, and the flush goes on.
void flush_pending_traps();

size_t pending_traps_count();

}  // namespace tav
