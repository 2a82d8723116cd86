#include "mail_pump.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <span>

#include "set_message.h"
#include "tavcommon.h"

namespace tavpeer {
namespace {

// Ends the receiver's wait in msgrcv, which no message can end once the queue
// is closed. Its default is to be ignored, so a late one does no harm.
constexpr int kPokeSignal = SIGURG;
// How often the poke is sent again while the receiver has not ended: one that
// lands just before the receiver begins to wait is spent without ending it.
constexpr std::chrono::milliseconds kPokeInterval{10};

void on_poke(int) {}

// The receiver keeps a descriptor table of its own, with only the standard
// streams and its end of the wake pipe in it: while a second thread shares the
// table, the kernel takes and drops a reference to the file at each system
// call of the serving thread that names a descriptor. Every other descriptor
// in the copy is let go at once, so that nothing the serving thread closes
// stays open through it; where descriptors cannot be closed by range (a kernel
// before 5.9), the table stays shared.
void keep_own_descriptors(int wake_fd) {
    if (wake_fd < 3 || close_range(~0u, ~0u, 0) != 0 || unshare(CLONE_FILES) != 0) return;
    const auto wake = static_cast<unsigned>(wake_fd);
    if (wake > 3 && close_range(3, wake - 1, 0) != 0) return;
    [[maybe_unused]] int closed = close_range(wake + 1, ~0u, 0);
}

}  // namespace

MailPump::MailPump(int queue_id) : queue_(queue_id) {}

MailPump::~MailPump() { stop(); }

bool MailPump::start() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    wake_read_.reset(fds[0]);
    wake_write_.reset(fds[1]);
    // No SA_RESTART: the poke must end msgrcv (which is never restarted anyway).
    struct sigaction poke {};
    poke.sa_handler = on_poke;
    sigemptyset(&poke.sa_mask);
    if (sigaction(kPokeSignal, &poke, nullptr) != 0) return false;
    receiver_ = std::thread([this] { receive_loop(); });
    return true;
}

void MailPump::stop() { end_receiver(false); }

bool MailPump::close_and_drain() {
    bool closed = PeerQueue(queue_).set_byte_limit(0);
    end_receiver(true);
    return closed;
}

void MailPump::end_receiver(bool draining) {
    if (!receiver_.joinable()) return;
    std::unique_lock lock(mutex_);
    run_ = draining ? Run::draining : Run::stopping;
    while (!ended_) {
        pthread_kill(receiver_.native_handle(), kPokeSignal);
        receiver_ended_.wait_for(lock, kPokeInterval);
    }
    lock.unlock();
    receiver_.join();
}

void MailPump::receive_loop() {
    keep_own_descriptors(wake_write_.get());
    const PeerQueue queue(queue_);
    for (;;) {
        Run run;
        {
            std::lock_guard lock(mutex_);
            run = run_;
        }
        if (run == Run::stopping) break;
        // While draining, an empty mailbox is the end.
        Mail mail;
        ReceiveStatus status = queue.receive(kPeerMailbox, mail, run != Run::draining);
        int error = errno;
        if (status == ReceiveStatus::interrupted) continue;
        std::unique_lock lock(mutex_);
        if (status != ReceiveStatus::received) {
            end_status_ = status;
            if (status != ReceiveStatus::empty) end_error_ = error;
            break;
        }
        MailHeader header = mail.header();
        if ((header.cmd == MAIL_ACK || header.cmd == MAIL_NAK) && awaited_seq_ && *awaited_seq_ == header.seq_id &&
            !reply_ && mail.bytes.size() >= sizeof header) {
            reply_ = header.cmd;
            reply_arrived_.notify_all();
            continue;
        }
        inbox_.push_back(std::move(mail));
        lock.unlock();
        wake();
    }
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
    }
    reply_arrived_.notify_all();
    receiver_ended_.notify_all();
    wake();
}

void MailPump::wake() {
    char byte = 1;
    // A full pipe already says that mail waits.
    [[maybe_unused]] ssize_t ignored = write(wake_write_.get(), &byte, 1);
    woken_.store(true, std::memory_order_release);
}

std::vector<Mail> MailPump::take() {
    // A byte written but not yet flagged keeps the pipe readable: the next
    // wait ends at once, and the take after it finds the flag.
    if (woken_.exchange(false, std::memory_order_acq_rel)) {
        char drain[256];
        for (;;) {
            ssize_t got = read(wake_read_.get(), drain, sizeof drain);
            if (got < 0 && errno == EINTR) continue;
            if (got < static_cast<ssize_t>(sizeof drain)) break;
        }
    }
    std::lock_guard lock(mutex_);
    std::vector<Mail> out(std::make_move_iterator(inbox_.begin()), std::make_move_iterator(inbox_.end()));
    inbox_.clear();
    return out;
}

bool MailPump::ended() {
    std::lock_guard lock(mutex_);
    return ended_;
}

ReceiveStatus MailPump::end_status() {
    std::lock_guard lock(mutex_);
    return end_status_;
}

int MailPump::end_error() {
    std::lock_guard lock(mutex_);
    return end_error_;
}

SetOutcome MailPump::exchange_set(const SetCall &call) {
    if (!tav::is_agent_mailbox(call.mailbox) || call.object.empty()) return SetOutcome::not_sent;
    next_seq_ = next_seq_ >= 0x7fffffff ? 1 : next_seq_ + 1;
    auto value = std::span(reinterpret_cast<const unsigned char *>(call.value.data()), call.value.size());
    SetMessage message = make_set_request(call.mailbox, queue_, kPeerMailbox, next_seq_, call.object, call.item, value);
    if (!message.ok) return SetOutcome::not_sent;

    std::unique_lock lock(mutex_);
    if (ended_) return SetOutcome::not_sent;
    awaited_seq_ = next_seq_;
    reply_.reset();
    // Never wait for room: the queue may be full of mail that only our own
    // receiver takes.
    if (!PeerQueue(queue_).send(message.bytes, false)) {
        awaited_seq_.reset();
        return SetOutcome::not_sent;
    }
    reply_arrived_.wait_for(lock, call.timeout, [&] { return reply_.has_value() || ended_; });
    awaited_seq_.reset();
    std::optional<uint64_t> reply = reply_;
    lock.unlock();
    if (!reply) {
        // The receiver goes on taking mail meanwhile.
        PeerQueue(queue_).take_back(call.mailbox, kPeerMailbox, next_seq_, MAIL_SET);
        return SetOutcome::no_answer;
    }
    return *reply == MAIL_ACK ? SetOutcome::ack : SetOutcome::nak;
}

}  // namespace tavpeer
