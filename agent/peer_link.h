// The connection with the peer daemon: finding its queue, the CONNECT
// handshake with its back-off, reading and answering its mail, DISCONNECT.
#pragma once

#include <signal.h>

#include <cstdint>
#include <optional>

#include "tavcommon.h"

namespace tav {

// After MAIL_PEER_STOP or a dropped connection the agent waits this long, or
// for a signal that comes after it, before it looks for the peer again.
inline constexpr uint64_t kPeerPauseSeconds = 30;

// Every receive takes at most this many bytes after mtype.
inline constexpr int kMailMax = MAIL_MAX_BODY;

// One received message: mtype and up to kMailMax bytes.
struct alignas(8) MailBuffer {
    unsigned char bytes[sizeof(int64_t) + kMailMax];
};

extern bool peer_connected;

// The agent's name for its log lines: empty before agent_main has set it.
const char *agent_name();
extern uint64_t connect_calls;
extern uint64_t connect_backoff;

// A send found the peer's queue removed or replaced: drops the connection as
// a failed receive would, and notes when, so that the poll loop pauses as
// after any connection it drops.
void lose_peer();
// The value of signal_generation when lose_peer last ran, once.
std::optional<sig_atomic_t> take_lost_peer();

int try_peer_connect();  // 0 when connected, -1 otherwise
int do_connect();        // 0 when the peer acknowledged
void do_disconnect();
int read_mail();  // 0 keeps the connection; anything else drops it

}  // namespace tav
