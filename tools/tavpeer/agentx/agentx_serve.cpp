#include "agentx_serve.h"

#include <unistd.h>

#include <chrono>

#include "trap_notification.h"

namespace tavpeer::agentx {

bool AgentxPart::start(const PeerQueue &queue, MailPump &pump) {
    AgentHealth::Hooks health;
    const int queue_id = queue.id();
    health.send_ping = [queue_id](int64_t agent, uint32_t seq) {
        return PeerQueue(queue_id).send(make_command(agent, queue_id, kPeerMailbox, seq, MAIL_PING), false);
    };
    health.take_back = [queue_id](int64_t agent, uint32_t seq) {
        PeerQueue(queue_id).take_back(agent, kPeerMailbox, seq, MAIL_PING);
    };
    return subagent_.start(
        options_, [&pump](const SetCall &call) { return pump.exchange_set(call); }, std::move(health));
}

void AgentxPart::wait(int wake_fd, int stop_fd) {
    if (!watching_) {
        // The loop takes the mail once the wait is over; the stop pipe is
        // emptied, so that it does not keep the select awake.
        subagent_.watch(wake_fd, [] {});
        if (stop_fd >= 0) {
            subagent_.watch(stop_fd, [stop_fd] {
                char drain[16];
                while (read(stop_fd, drain, sizeof drain) > 0) {
                }
            });
        }
        watching_ = true;
    }
    // The timeout only bounds how late a stop flag set without waking us
    // is seen; the pipes and the socket wake the loop at once.
    subagent_.process_pending(std::chrono::milliseconds(500));
    subagent_.health().tick();
}

// What the agents' health record hears of the peer's mail; false for the
// answers to its own pings, which are no one else's business.
bool AgentxPart::hears(const Mail &mail) {
    if (mail.bytes.size() < sizeof(MailHeader)) return true;
    MailHeader header = mail.header();
    AgentHealth &health = subagent_.health();
    switch (header.cmd) {
        case MAIL_CONNECT:
            if (!options_.refuse) health.connected(header.src_mbox);
            return true;
        case MAIL_DISCONNECT:
            health.disconnected(header.src_mbox);
            return true;
        case MAIL_ACK:
        case MAIL_NAK:
            return !health.replied(header.src_mbox, header.seq_id);
        default:
            return true;
    }
}

void AgentxPart::on_trap(const DecodedTrap &trap) { subagent_.notify(notification_of(trap)); }

void AgentxPart::stop() { subagent_.stop(); }

int serve_with_agentx(int queue_id, const SubagentOptions &options,
                      const std::function<void(std::vector<unsigned char> &, bool cut)> &on_mail,
                      const std::atomic<int> &stop, int stop_fd) {
    AgentxPart part(options);
    auto take = [&](Mail &mail, const TrapResult *) { on_mail(mail.bytes, mail.truncated); };
    switch (serve_loop(PeerQueue(queue_id), take, stop, stop_fd, &part).end) {
        case ServeEnd::stopped:
            return 0;
        case ServeEnd::queue_removed:
            return 1;
        default:
            return 2;
    }
}

}  // namespace tavpeer::agentx
