// The System V queue calls of the agent and the peer: the key, sends that
// wait a bounded time for room, receives that treat a signal as nothing
// received, the peer's queue made under the key, and the sequence numbers.
#include "agent/mailbox.h"

#include <sys/ipc.h>
#include <sys/msg.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

#include "agent/agent_log.h"
#include "agent/signals.h"
#include "tavcommon.h"

namespace tav {
uint64_t msg_seq_id = 0;
}

namespace {

// How long the peer goes on removing a queue that another process keeps
// making under the key, and creating its own, before it gives up. A tight loop
// of another user wins most single tries, but not a second's worth of them.
constexpr std::chrono::seconds kLongestCreateRace{1};

// Queue identifiers are ints for the kernel; anything else names no queue.
bool as_queue_id(int64_t mbox, int &id) {
    if (mbox < 0 || mbox > INT_MAX) {
        errno = EINVAL;
        return false;
    }
    id = static_cast<int>(mbox);
    return true;
}

// A System V send cannot wait with a time limit, so a send to a full queue
// tries again after growing pauses until longest_wait has passed. The poll
// alarm goes on meanwhile; a shutdown or reopen request, pending or arriving,
// ends the wait. The result is msgsnd's, errno EAGAIN when the time ran out
// (at once when longest_wait is 0) and EINTR when a request ended the wait.
int send_within_limit(int queue, const void *msg, size_t length, std::chrono::milliseconds longest_wait) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + longest_wait;
    std::chrono::nanoseconds pause = std::chrono::milliseconds(1);
    constexpr std::chrono::nanoseconds kLongestPause = std::chrono::milliseconds(50);
    for (;;) {
        if (msgsnd(queue, msg, length, IPC_NOWAIT) == 0) return 0;
        if (errno != EAGAIN) return -1;
        Clock::time_point now = Clock::now();
        if (now >= deadline) return -1;  // errno is EAGAIN
        std::chrono::nanoseconds nap = std::min(pause, std::chrono::nanoseconds(deadline - now));
        timespec wait{static_cast<time_t>(nap.count() / 1000000000), static_cast<long>(nap.count() % 1000000000)};
        clock_nanosleep(CLOCK_MONOTONIC, 0, &wait, nullptr);  // a signal ends the pause early
        if (tav::loop_work_pending(false)) {
            errno = EINTR;
            return -1;
        }
        pause = std::min(pause * 2, kLongestPause);
    }
}

// Says who holds the key when the peer cannot make its queue under it.
void report_squatter(key_t key) {
    int held = msgget(key, 0);
    struct msqid_ds attributes;
    if (held < 0 || msgctl(held, IPC_STAT, &attributes) != 0) return;
    tav::agentlog(stderr, "msgget: the queue key is held by queue %d (owner %u, creator %u, mode %03o)\n", held,
                  static_cast<unsigned>(attributes.msg_perm.uid), static_cast<unsigned>(attributes.msg_perm.cuid),
                  static_cast<unsigned>(attributes.msg_perm.mode & 0777));
}

// Removes whatever queue stands under the key and creates the peer's own, as
// often as another process slips a queue of its own in between.
int create_own_queue(key_t key) {
    const auto deadline = std::chrono::steady_clock::now() + kLongestCreateRace;
    do {
        int old = msgget(key, 0600);
        // A queue the peer may not remove (it runs unprivileged) is never won.
        if (old >= 0 && msgctl(old, IPC_RMID, nullptr) != 0 && errno != EIDRM && errno != EINVAL) break;
        int queue = msgget(key, IPC_CREAT | IPC_EXCL | 0600);
        if (queue >= 0 || errno != EEXIST) return queue;
    } while (std::chrono::steady_clock::now() < deadline);
    errno = EEXIST;
    return -1;
}

}  // namespace

namespace tav {

key_t peer_key() { return ftok(kPeerKeyPath, kPeerKeyProject); }

int64_t find_peer_queue() {
    key_t key = peer_key();
    if (key == -1) return -1;
    return msgget(key, 0);
}

int64_t create_peer_queue() {
    key_t key = peer_key();
    if (key == -1) {
        agentlog(stderr, "msgget failed, errno = %d\n", errno);
        return -1;
    }
    int queue = create_own_queue(key);
    if (queue < 0) {
        int error = errno;
        agentlog(stderr, "msgget failed, errno = %d\n", error);
        if (error == EEXIST) report_squatter(key);
        return -1;
    }
    struct msqid_ds attributes;
    if (msgctl(queue, IPC_STAT, &attributes) != 0) {
        agentlog(stderr, "msgctl IPC_STAT failed, errno = %d\n", errno);
        return queue;
    }
    const msglen_t kernel_limit = attributes.msg_qbytes;
    attributes.msg_qbytes += 4096;
    if (msgctl(queue, IPC_SET, &attributes) != 0) {
        // Raising the limit above kernel.msgmnb takes CAP_SYS_RESOURCE.
        int error = errno;
        agentlog(stderr, "msgctl IPC_SET failed, errno = %d (%s); the byte limit stays %lu, as the kernel set it\n",
                 error, strerror(error), static_cast<unsigned long>(kernel_limit));
    }
    return queue;
}

bool remove_queue(int64_t queue) {
    int id;
    if (!as_queue_id(queue, id)) return false;
    return msgctl(id, IPC_RMID, nullptr) == 0;
}

uint64_t next_sequence_number() {
    msg_seq_id = msg_seq_id <= 0x7FFFFFFFu ? msg_seq_id + 1 : 1;
    return msg_seq_id;
}

int send_msg(int64_t dest_mbox, uint64_t cmd, void *buf, int length, uint64_t seq_id, int64_t mtype,
             std::chrono::milliseconds longest_wait) {
    MailHeader header;
    memcpy(&header, buf, sizeof header);
    header.mtype = mtype;
    header.dest_mbox = dest_mbox;
    header.src_mbox = agent_mbox;
    header.seq_id = static_cast<uint32_t>(seq_id);
    header.cmd = cmd;
    memcpy(buf, &header, sizeof header);
    if (length < 0) {
        errno = EINVAL;
        return -1;
    }
    return send_on_queue(dest_mbox, buf, static_cast<size_t>(length), longest_wait) ? 0 : -1;
}

bool send_on_queue(int64_t queue, const void *message, size_t length, std::chrono::milliseconds longest_wait) {
    int id;
    if (!as_queue_id(queue, id)) return false;
    return send_within_limit(id, message, length, longest_wait) == 0;
}

int take_mail(int64_t mailbox, void *buffer, size_t max_length, bool nowait) {
    int queue;
    if (!as_queue_id(peer_mbox, queue)) return -1;
    long type = mailbox == peer_mbox ? kPeerMailType : main_pid;
    ssize_t n = msgrcv(queue, buffer, max_length, type, nowait ? IPC_NOWAIT : 0);
    if (n >= 0) return static_cast<int>(n);
    if (errno == EINTR || (nowait && errno == ENOMSG)) return 0;
    return -1;
}

Received receive_own_mail(int64_t mbox, MailBuffer &buffer, long &length, const WaitStart &start) {
    int queue;
    if (!as_queue_id(mbox, queue)) return Received::error;
    for (;;) {
        {
            SignalBlock blocked;
            if (start.over()) return Received::interrupted;
            arm_mail_wake(queue);
        }
        // Fields a short message does not carry read as zero, never as an
        // earlier message's bytes.
        memset(buffer.bytes, 0, sizeof(MailHeader) + kMailFiller);
        ssize_t n = msgrcv(queue, buffer.bytes, kMailMax, main_pid, 0);
        int error = errno;
        disarm_mail_wake();
        if (n >= 0) {
            if (is_wake_message(buffer.bytes, n)) continue;  // the checks above decide
            length = n;
            return Received::mail;
        }
        if (error == EINTR) return Received::interrupted;
        if (error == E2BIG) {
            // The message stays first in our mailbox until taken; take it cut.
            msgrcv(queue, buffer.bytes, kMailMax, main_pid, IPC_NOWAIT | MSG_NOERROR);
            tav::agentlog(stderr, "%s: WARNING: discarded mail longer than %d bytes\n", agent_name(), kMailMax);
            continue;
        }
        errno = error;
        return Received::error;
    }
}

SendFault send_fault(int64_t queue, int error) {
    if (error == EIDRM || queue < 0 || queue > INT_MAX) return SendFault::peer_gone;
    // The identifier of a removed queue names nothing, and a new queue under
    // the key never takes it over.
    struct msqid_ds attributes;
    if (msgctl(static_cast<int>(queue), IPC_STAT, &attributes) != 0 && (errno == EINVAL || errno == EIDRM))
        return SendFault::peer_gone;
    // A queue that is there refuses with EINVAL only a message above msgmax.
    return error == EINVAL ? SendFault::never_fits : SendFault::try_later;
}

}  // namespace tav
