// send_trap and the compound traps: build the message and offer it to the
// peer connection, which sends it or keeps it in order; while there is no
// peer, mail its text to root and keep it for the next connection.
#include <span>
#include <string>

#include "agent/agent_log.h"
#include "agent/agent_state.h"
#include "agent/peer_link.h"
#include "agent/trap_mail.h"
#include "agent/trap_message.h"
#include "tavcommon.h"
#include "util/guard.h"

namespace {

enum class TrapKind { simple, compound };

// Keeps a copy for the peer; its cmd is already in the message. 0 or -1.
int keep_pending(const tav::TrapMail &mail) { return tav::peer_link().keep(mail.bytes.data(), mail.length) ? 0 : -1; }

// A trap raised while there is no peer: mailed to root and kept for the next
// connection. While the agent starts up (firstpoll set) a simple trap is not
// mailed; a compound trap is kept only when its mail failed.
int raise_without_peer(const tav::TrapMail &mail, const std::string &trap_text, TrapKind kind) {
    if (kind == TrapKind::compound) {
        int result = tav::mail_trap_text(trap_text);
        if (result != 0) keep_pending(mail);
        return result;
    }
    int result = firstpoll == 0 ? tav::mail_trap_text(trap_text) : 0;
    keep_pending(mail);
    return result;
}

// A send that finds the queue gone (the peer stopped or was replaced) drops
// the connection, and the trap goes the way of one raised without a peer; a
// trap kept while the peer's full queue makes room reaches it later, so both
// give what a trap kept without a peer gives. Besides a failed mail to root,
// -1 means the trap is lost: longer than any message may be, or no memory to
// keep it, so that a caller who raises it again never has it twice.
int deliver(tav::TrapMail &mail, const std::string &trap_text, TrapKind kind) {
    switch (tav::peer_link().offer(mail.bytes.data(), mail.length)) {
        case tav::Offer::sent:
        case tav::Offer::kept:
            return 0;
        case tav::Offer::no_peer:
            return raise_without_peer(mail, trap_text, kind);
        case tav::Offer::too_long:
            tav::agentlog(stderr, "%s: WARNING: a trap of %u bytes is too long for the queue; dropped\n",
                          tav::agent_name(), mail.length);
            return -1;
        case tav::Offer::not_kept:
            break;
    }
    return -1;
}

}  // namespace

extern "C" int send_trap(RegistryObject *object, uint32_t *varbinds, int count, const char *text,
                         int trap_id) noexcept {
    if (tav::trap_state != 0) return 0;
    return tav::guarded(-1, [&] {
        std::string trap_text = tav::format_trap_text(trap_id, text);
        tav::TrapMail mail = tav::build_trap_message(object, varbinds, count, trap_text, trap_id);
        return deliver(mail, trap_text, TrapKind::simple);
    });
}

extern "C" int send_compound_trap_ex(TrapRef *entries, int entry_count, const char *text, int trap_id,
                                     uint32_t extra) noexcept {
    if (tav::trap_state != 0) return 0;
    // No array or a negative count means no entries.
    std::span<const TrapRef> refs;
    if (entries != nullptr && entry_count > 0) refs = {entries, static_cast<size_t>(entry_count)};
    return tav::guarded(-1, [&] {
        std::string trap_text = tav::format_trap_text(trap_id, text);
        tav::TrapMail mail = tav::build_compound_message(refs, trap_text, trap_id, extra);
        return deliver(mail, trap_text, TrapKind::compound);
    });
}

extern "C" int send_compound_trap(TrapRef *entries, int entry_count, const char *text, int trap_id) noexcept {
    return send_compound_trap_ex(entries, entry_count, text, trap_id, 0);
}
