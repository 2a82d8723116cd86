#include "agentx_serve.h"

#include <unistd.h>

#include "mail_pump.h"

namespace tavpeer::agentx {
namespace {

// What the agents' health record hears of the peer's mail; false for the
// answers to its own pings, which are no one else's business.
bool heard(AgentHealth &health, const Mail &mail, bool refusing) {
    if (mail.bytes.size() < sizeof(MailHeader)) return true;
    MailHeader header = mail.header();
    switch (header.cmd) {
        case MAIL_CONNECT:
            if (!refusing) health.connected(header.src_mbox);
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

}  // namespace

int serve_with_agentx(int queue_id, const SubagentOptions &options,
                      const std::function<void(std::vector<unsigned char> &, bool cut)> &on_mail,
                      const std::atomic<int> &stop, int stop_fd) {
    MailPump pump(queue_id);
    Subagent subagent;
    // Net-SNMP first: it sets up its environment before a second thread runs.
    AgentHealth::Hooks health;
    health.send_ping = [queue_id](int64_t agent, uint32_t seq) {
        return PeerQueue(queue_id).send(make_command(agent, queue_id, kPeerMailbox, seq, MAIL_PING), false);
    };
    health.take_back = [queue_id](int64_t agent, uint32_t seq) {
        PeerQueue(queue_id).take_back(agent, kPeerMailbox, seq, MAIL_PING);
    };
    if (!subagent.start(
            options, [&](const SetCall &call) { return pump.exchange_set(call); }, std::move(health)))
        return 2;
    if (!pump.start()) return 2;
    auto hand_on = [&](Mail &mail) {
        if (!heard(subagent.health(), mail, options.refuse)) return;
        // Before on_mail, which may take the bytes.
        if (!mail.truncated) subagent.on_trap(mail.bytes.data(), mail.bytes.size());
        on_mail(mail.bytes, mail.truncated);
    };
    subagent.watch(pump.wake_fd(), [&] {
        for (Mail &mail : pump.take()) hand_on(mail);
    });
    if (stop_fd >= 0) {
        subagent.watch(stop_fd, [stop_fd] {
            char drain[16];
            while (read(stop_fd, drain, sizeof drain) > 0) {
            }
        });
    }
    // The timeout only bounds how late a stop flag set without waking us
    // is seen; the pipes and the socket wake the loop at once.
    while (!stop && !pump.ended()) {
        subagent.process_pending(std::chrono::milliseconds(500));
        subagent.health().tick();
    }
    // Everything left for the peer, traps too: the subagent still runs. (The
    // queue is ours, so closing it fails only when it is gone already.)
    if (stop) pump.close_and_drain();
    for (Mail &mail : pump.take()) hand_on(mail);
    subagent.stop();
    pump.stop();
    return stop ? 0 : 1;
}

}  // namespace tavpeer::agentx
