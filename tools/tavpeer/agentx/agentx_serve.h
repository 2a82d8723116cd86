// The AgentX subagent as a part of tavpeer's serve loop (serve_loop.h):
//
//   receiver thread: msgrcv(type 1) -> inbox -> one byte into a pipe
//   main thread:     select() in Subagent::process_pending on the AgentX
//                    socket, Net-SNMP's timers, the pipe and the stop pipe;
//                    then the loop hands the inbox on, and each trap taken
//                    whole also becomes a notification.
//
// A SET from a manager runs on the main thread inside process_pending: it
// sends MAIL_SET and waits on a condition variable that the receiver thread
// signals when the matching reply arrives, so other mail keeps coming in
// meanwhile and is handed on afterwards. The agents' health record hears every
// message first; the answers to its own pings go no further.
#pragma once

#include <atomic>
#include <functional>
#include <vector>

#include "serve_loop.h"
#include "subagent.h"

namespace tavpeer::agentx {

class AgentxPart final : public ServePart {
public:
    explicit AgentxPart(SubagentOptions options) : options_(std::move(options)) {}

    bool start(const PeerQueue &queue, MailPump &pump) override;
    void wait(int wake_fd, int stop_fd) override;
    bool hears(const Mail &mail) override;
    void on_trap(const DecodedTrap &trap) override;
    void stop() override;

private:
    SubagentOptions options_;
    Subagent subagent_;
    bool watching_ = false;
};

// The serve loop with the AgentX part, for programs that serve the queue
// without tavpeer's output: on_mail gets what the loop hands on, and whether
// it was cut to kMaxReceive bytes after mtype. Returns 0 when stopped, 1 when
// the queue went away, 2 when the subagent or the receiver could not be set
// up or a receive failed.
int serve_with_agentx(int queue_id, const SubagentOptions &options,
                      const std::function<void(std::vector<unsigned char> &, bool cut)> &on_mail,
                      const std::atomic<int> &stop, int stop_fd = -1);

}  // namespace tavpeer::agentx
