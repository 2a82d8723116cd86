// The lock tavpeer keeps beside the agents' queue, in the directory the
// queue's key is made from (root's): the file KEY_DIR/tavpeer.lock, with a
// byte that a tavpeer process holds while it takes requests back out of an
// agent's mailbox (see PeerQueue::take_back) or tries once to put a message
// into the queue: a taker never misses its request while another holds it,
// and the messages it takes out to reach its own find their room again.
//
// The file is opened, and checked, once per process and kept open. Only the
// directory's owner (root) can make or open it: a directory that another
// user owns or may write, or a lock that is a link, not a plain file or not
// ours, is refused.
#pragma once

#include <sys/types.h>

#include <string>

namespace tavpeer {

inline constexpr char kLockName[] = "tavpeer.lock";

// The path of the lock file, for messages.
std::string lock_path();

// Held for its life: no other tavpeer process takes requests back or puts
// mail in meanwhile. It holds nothing when the lock file cannot be used (not
// root), and, with until_signal, when a signal ended the wait for it (errno
// EINTR).
class QueueRoomLock {
public:
    explicit QueueRoomLock(bool until_signal = false);
    ~QueueRoomLock();
    QueueRoomLock(const QueueRoomLock &) = delete;
    QueueRoomLock &operator=(const QueueRoomLock &) = delete;

    bool interrupted() const { return interrupted_; }

private:
    bool held_ = false, interrupted_ = false;
};

}  // namespace tavpeer
