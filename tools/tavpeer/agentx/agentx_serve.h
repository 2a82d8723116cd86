// The serve loop with AgentX: the peer's mail and the subagent on one
// thread that never busy-waits.
//
//   receiver thread: msgrcv(type 1) -> inbox -> one byte into a pipe
//   main thread:     select() in Subagent::process_pending on the AgentX
//                    socket, Net-SNMP's timers and the pipe; a readable pipe
//                    hands the inbox to on_mail, and trap mail also becomes a
//                    notification.
//
// A SET from a manager runs on the main thread inside process_pending: it
// sends MAIL_SET and waits on a condition variable that the receiver thread
// signals when the matching reply arrives, so other mail keeps coming in
// meanwhile and is handed on afterwards.
#pragma once

#include <atomic>
#include <functional>
#include <vector>

#include "subagent.h"

namespace tavpeer::agentx {

// Runs until stop is set (from a signal handler, on whichever thread takes
// the signal: the flag is lock-free) or the queue goes away; a byte written to stop_fd
// (when given) makes the loop see stop at once. on_mail gets every message of
// the peer's mailbox but the SET replies (the queue buffer, mtype included; it
// may keep the bytes), and whether it was cut to kMaxReceive bytes after
// mtype; a cut message never becomes a notification. When stopped, the queue
// is closed to senders and everything left in it for the peer is handed on
// (see MailPump::close_and_drain) before the subagent ends; removing the
// queue is the caller's. Returns 0 when stopped, 1 when the queue went away,
// 2 when the subagent could not be set up.
int serve_with_agentx(int queue_id, const SubagentOptions &options,
                      const std::function<void(std::vector<unsigned char> &, bool cut)> &on_mail,
                      const std::atomic<int> &stop, int stop_fd = -1);

}  // namespace tavpeer::agentx
