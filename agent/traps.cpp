#include "agent/traps.h"

#include <string>

#include "agent/agent_log.h"
#include "agent/agent_state.h"
#include "agent/peer_link.h"
#include "agent/trap_mail.h"
#include "agent/trap_message.h"

namespace tav {
namespace {

enum class TrapKind { simple, compound };

// Keeps a copy for the peer; its cmd is already in the message.
void keep_pending(const TrapMail &mail) { peer_link().keep(mail.bytes.data(), mail.length); }

// A trap raised while there is no peer: mailed to root and kept for the next
// connection. While the agent starts up (firstpoll set) a simple trap is not
// mailed; a compound trap is kept only when its mail failed.
int raise_without_peer(const TrapMail &mail, const std::string &trap_text, TrapKind kind) {
    if (kind == TrapKind::compound) {
        bool mailed = mail_trap_text(trap_text);
        if (!mailed) keep_pending(mail);
        return mailed ? 0 : -1;
    }
    bool mailed = firstpoll != 0 || mail_trap_text(trap_text);
    keep_pending(mail);
    return mailed ? 0 : -1;
}

// A send that finds the queue gone (the peer stopped or was replaced) drops
// the connection, and the trap goes the way of one raised without a peer; a
// trap kept while the peer's full queue makes room reaches it later, so both
// give what a trap kept without a peer gives. Besides a failed mail to root,
// -1 means the trap is lost: longer than any message may be, or no memory to
// keep it, so that a caller who raises it again never has it twice.
int deliver(TrapMail &mail, const std::string &trap_text, TrapKind kind) {
    switch (peer_link().offer(mail.bytes.data(), mail.length)) {
        case Offer::sent:
        case Offer::kept:
            return 0;
        case Offer::no_peer:
            return raise_without_peer(mail, trap_text, kind);
        case Offer::too_long:
            agentlog(stderr, "%s: WARNING: a trap of %u bytes is too long for the queue; dropped\n", agent_name(),
                     mail.length);
            return -1;
        case Offer::not_kept:
            break;
    }
    return -1;
}

}  // namespace

int raise_trap(const RegistryObject *object, const uint32_t *varbinds, int count, std::string_view text, int trap_id) {
    if (trap_state != kStateEnabled) return 0;
    std::string trap_text = format_trap_text(trap_id, text);
    TrapMail mail = build_trap_message(object, varbinds, count, trap_text, trap_id);
    return deliver(mail, trap_text, TrapKind::simple);
}

int raise_compound_trap(std::span<const TrapRef> entries, std::string_view text, int trap_id, uint32_t extra) {
    if (trap_state != kStateEnabled) return 0;
    std::string trap_text = format_trap_text(trap_id, text);
    TrapMail mail = build_compound_message(entries, trap_text, trap_id, extra);
    return deliver(mail, trap_text, TrapKind::compound);
}

}  // namespace tav
