// send_trap and the compound traps: build the message, send it to the peer,
// or, while there is no peer, mail its text to root and keep it for the next
// connection (the pending list is flushed after CONNECT).
#include <new>
#include <span>
#include <stdexcept>
#include <string>

#include "agent/agent_state.h"
#include "agent/mailbox.h"
#include "agent/pending_traps.h"
#include "agent/trap_mail.h"
#include "agent/trap_message.h"
#include "tavcommon.h"

namespace {

// Keeps a copy for the peer; its cmd is already in the message. 0 or -1.
int keep_pending(const tav::TrapMail &mail) { return tav::pending_traps_append(mail.bytes.data(), mail.length); }

// Traps kept from a flush that failed go out first, so that a new trap never
// overtakes them; while some are still kept, the new one joins them. A trap
// whose own send fails (the queue stayed full, or is gone) is kept as well.
int send_to_peer(tav::TrapMail &mail) {
    if (tav::pending_traps_count() > 0) {
        tav::flush_pending_traps();
        if (tav::pending_traps_count() > 0) return keep_pending(mail);
    }
    if (tav::send_msg(peer_mbox, mail.cmd, mail.bytes.data(), static_cast<int>(mail.length), next_msg_seq_id(),
                      tav::kPeerMailType) == 0)
        return 0;
    keep_pending(mail);
    return -1;
}

}  // namespace

extern "C" int send_trap(RegistryObject *object, uint32_t *varbinds, int count, const char *text, int trap_id) {
    if (tav::trap_state != 0) return 0;
    try {
        std::string trap_text = tav::format_trap_text(trap_id, text);
        tav::TrapMail mail = tav::build_trap_message(object, varbinds, count, trap_text, trap_id);
        if (peer_mbox >= 0) return send_to_peer(mail);
        // While the agent starts up (firstpoll set) nothing is mailed; the
        // trap still reaches the peer once it is there.
        int result = firstpoll == 0 ? tav::mail_trap_text(trap_text) : 0;
        keep_pending(mail);
        return result;
    } catch (const std::bad_alloc &) {
        return -1;
    } catch (const std::length_error &) {
        return -1;
    }
}

extern "C" int send_compound_trap_ex(TrapRef *entries, int entry_count, const char *text, int trap_id, uint32_t extra) {
    if (tav::trap_state != 0) return 0;
    // No array or a negative count means no entries.
    std::span<const TrapRef> refs;
    if (entries != nullptr && entry_count > 0) refs = {entries, static_cast<size_t>(entry_count)};
    try {
        std::string trap_text = tav::format_trap_text(trap_id, text);
        tav::TrapMail mail = tav::build_compound_message(refs, trap_text, trap_id, extra);
        if (peer_mbox >= 0) return send_to_peer(mail);
        // A compound trap is kept for the peer only when mailing it failed.
        int result = tav::mail_trap_text(trap_text);
        if (result != 0) keep_pending(mail);
        return result;
    } catch (const std::bad_alloc &) {
        return -1;
    } catch (const std::length_error &) {
        return -1;
    }
}

extern "C" int send_compound_trap(TrapRef *entries, int entry_count, const char *text, int trap_id) {
    return send_compound_trap_ex(entries, entry_count, text, trap_id, 0);
}
