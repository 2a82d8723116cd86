#include "agentx_serve.h"

#include "mail_pump.h"

namespace tavpeer::agentx {

int serve_with_agentx(int queue_id, const SubagentOptions &options,
                      const std::function<void(std::vector<unsigned char> &)> &on_mail,
                      const volatile sig_atomic_t &stop) {
    MailPump pump(queue_id);
    Subagent subagent;
    // Net-SNMP first: it sets up its environment before a second thread runs.
    if (!subagent.start(options, [&](const SetCall &call) { return pump.exchange_set(call); })) return 2;
    if (!pump.start()) return 2;
    subagent.watch(pump.wake_fd(), [&] {
        for (std::vector<unsigned char> &mail : pump.take()) {
            // Before on_mail, which may take the bytes.
            subagent.on_trap(mail.data(), mail.size());
            on_mail(mail);
        }
    });
    // The timeout only bounds how late a stop flag set without waking us
    // is seen; the pipe and the socket wake the loop at once.
    while (!stop && !pump.ended()) subagent.process_pending(std::chrono::milliseconds(500));
    for (std::vector<unsigned char> &mail : pump.take()) on_mail(mail);
    subagent.stop();
    pump.stop();
    return stop ? 0 : 1;
}

}  // namespace tavpeer::agentx
