/*
 * Holds copied messages in a first-in, first-out queue local to this code: append adds at the
 * back, flush sends from the front while peer_mbox is not negative. An entry leaves only once its
 * send has succeeded or is judged never_fits, so other failures cost neither messages nor order.
 * The length check in append lets flush read a whole header from each entry.
 */
#include "agent/pending_traps.h"

#include <cerrno>
#include <cstring>
#include <deque>
#include <new>
#include <vector>

#include "agent/mailbox.h"
#include "agent/peer_link.h"
#include "tavcommon.h"

namespace tav {
namespace {

struct PendingTrap {
    uint32_t length;
    std::vector<unsigned char> message;  // 8 + length bytes
};

std::deque<PendingTrap> pending_traps;

}  // namespace

int pending_traps_append(const void *message, uint32_t length) {
    // The copy must hold a full MailHeader: at 40 bytes, 8 of them mtype, the smallest length
    // accepted is 32.
    if (message == nullptr || length < sizeof(MailHeader) - sizeof(int64_t)) return -1;
    try {
        const auto *bytes = static_cast<const unsigned char *>(message);
        PendingTrap entry{length, std::vector<unsigned char>(bytes, bytes + sizeof(int64_t) + length)};
        pending_traps.push_back(std::move(entry));
        return 0;
    } catch (const std::bad_alloc &) {
        return -1;
    }
}

void flush_pending_traps() {
    const char *name = agent_name();
    while (peer_mbox >= 0 && !pending_traps.empty()) {
        PendingTrap &entry = pending_traps.front();
        MailHeader header;
        memcpy(&header, entry.message.data(), sizeof header);
        if (send_msg(peer_mbox, header.cmd, entry.message.data(), static_cast<int>(entry.length), next_msg_seq_id(),
                     kPeerMailType) != 0) {
            // Classified before any logging, which could overwrite errno.
            SendFault fault = send_fault(peer_mbox, errno);
            if (fault == SendFault::never_fits) {
                // No queue takes it: kept, it would hold back every later trap.
                agentlog_fprintf(stderr, "%s: WARNING: a pending trap of %u bytes is too long for the queue; dropped\n",
                                 name, entry.length);
                // This ends the life of entry, so the warning reads its length first.
                pending_traps.pop_front();
                continue;
            }
            if (fault == SendFault::peer_gone) lose_peer();
            agentlog_fprintf(stderr, "%s: WARNING: %zu pending traps kept for the next connection\n", name,
                             pending_traps.size());
            return;
        }
        pending_traps.pop_front();
    }
}

size_t pending_traps_count() { return pending_traps.size(); }

}  // namespace tav
