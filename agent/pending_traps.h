// Traps kept for the peer in the order they were raised: those raised while
// it is absent, and those a full queue did not take. The connection owns the
// list and sends it (agent/peer_link.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace tav {

class PendingTraps {
public:
    struct Trap {
        uint32_t length;                     // the queue length: the bytes after mtype
        std::vector<unsigned char> message;  // 8 + length bytes, its cmd set
    };

    // Keeps a copy of a complete trap message: length is the queue length (as
    // for send_msg), so 8 + length bytes are copied. The message's cmd is
    // already MAIL_TRAP or MAIL_COMPOUND_TRAP; the other header fields are
    // filled when it is sent. False when memory ran out (nothing kept).
    bool keep(const void *message, uint32_t length);

    bool empty() const { return traps_.empty(); }
    size_t size() const { return traps_.size(); }
    Trap &front() { return traps_.front(); }
    void drop_front() { traps_.pop_front(); }

private:
    std::deque<Trap> traps_;
};

}  // namespace tav
