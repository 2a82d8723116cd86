/*
 * Copies each trap whole into the pending list, so the caller's buffer may be reused once keep
 * returns.
 */
#include "agent/pending_traps.h"

#include <new>
#include <utility>

#include "tavcommon.h"

namespace tav {

bool PendingTraps::keep(const void *message, uint32_t length) {
    // length leaves out the 8-byte mtype, so a bare 40-byte header passes with 32.
    if (message == nullptr || length < sizeof(MailHeader) - sizeof(int64_t)) return false;
    try {
        const auto *bytes = static_cast<const unsigned char *>(message);
        traps_.push_back(Trap{length, std::vector<unsigned char>(bytes, bytes + sizeof(int64_t) + length)});
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

}  // namespace tav
