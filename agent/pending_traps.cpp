#include "agent/pending_traps.h"

#include <cstring>
#include <deque>
#include <new>
#include <vector>

#include "agent/mailbox.h"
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
    while (!pending_traps.empty()) {
        PendingTrap &entry = pending_traps.front();
        MailHeader header;
        memcpy(&header, entry.message.data(), sizeof header);
        if (send_msg(peer_mbox, header.cmd, entry.message.data(), static_cast<int>(entry.length), next_msg_seq_id(),
                     kPeerMailType) != 0) {
            agentlog_fprintf(stderr, "%s: WARNING: %zu pending traps kept for the next connection\n",
                             agent != nullptr ? agent : "", pending_traps.size());
            return;
        }
        pending_traps.pop_front();
    }
}

size_t pending_traps_count() { return pending_traps.size(); }

}  // namespace tav
