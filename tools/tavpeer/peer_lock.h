// The locks tavpeer keeps beside the agents' queue, in the directory the
// queue's key is made from (root's): the file KEY_DIR/tavpeer.lock, with one
// byte that the serving peer holds for as long as it serves, so that a second
// `serve` never takes the queue from a live one, and one byte that a tavpeer
// process holds while it takes requests back out of an agent's mailbox (see
// PeerQueue::take_back) or tries once to put a message into the queue: a
// taker never misses its request while another holds it, and the messages it
// takes out to reach its own find their room again.
//
// The file is opened once per process and never closed: closing any
// descriptor of a file drops the process's record locks on it. Only the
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

struct ServeClaim {
    bool held = false;         // this process serves now
    pid_t holder = 0;          // when not: the process that serves (0: one outside this pid namespace)
    bool interrupted = false;  // a signal ended the wait
    std::string error;         // when the lock could not be used: why
};

// Takes the serving byte if no live process holds it; else names the holder.
ServeClaim claim_serving();
// The same, waiting while it is held until a signal ends the wait.
ServeClaim wait_serving();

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
