#include "serve_loop.h"

#include <poll.h>

#include <cerrno>
#include <optional>

namespace tavpeer {

ServeResult serve_loop(const PeerQueue &queue, const MailTaker &take, const std::atomic<int> &stop, int stop_fd,
                       ServePart *part) {
    MailPump pump(queue.id());
    // The part first: Net-SNMP sets up its environment before a second thread runs.
    if (part != nullptr && !part->start(queue, pump)) return {ServeEnd::part_not_started};
    if (!pump.start()) {
        ServeResult result{ServeEnd::receiver_not_started, errno};
        if (part != nullptr) part->stop();
        return result;
    }
    auto hand_on = [&](Mail &mail) {
        if (part != nullptr && !part->hears(mail)) return;
        std::optional<TrapResult> trap;
        if (!mail.truncated && is_trap_mail(mail.bytes)) {
            trap = decode_trap(mail.bytes);
            if (part != nullptr && trap->ok) part->on_trap(trap->trap);
        }
        take(mail, trap ? &*trap : nullptr);
    };
    pollfd waits[] = {{pump.wake_fd(), POLLIN, 0}, {stop_fd, POLLIN, 0}};
    while (!stop && !pump.ended()) {
        if (part != nullptr)
            part->wait(pump.wake_fd(), stop_fd);
        else
            poll(waits, 2, -1);  // a signal ends it too
        for (Mail &mail : pump.take()) hand_on(mail);
    }
    // Everything left for the peer, traps too: the part still runs. (The
    // queue is ours, so closing it fails only when it is gone already.)
    if (stop) pump.close_and_drain();
    for (Mail &mail : pump.take()) hand_on(mail);
    if (part != nullptr) part->stop();
    pump.stop();
    if (stop) return {ServeEnd::stopped};
    if (pump.end_status() == ReceiveStatus::removed) return {ServeEnd::queue_removed};
    return {ServeEnd::receive_failed, pump.end_error()};
}

}  // namespace tavpeer
