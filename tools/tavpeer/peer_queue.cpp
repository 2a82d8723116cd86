/*
 * Wraps one System V message queue, named by its id, and the byte layout of the mail in it.
 * PeerQueue holds nothing but the id, so copies of it act on the same queue and none of them
 * removes it on destruction; remove must be called. Mail goes in through send, comes out through
 * receive into a Mail whose bytes start with mtype, and make_reply turns such a Mail into the
 * answer that send can take as it is. take_back and the sends that do not wait share the
 * QueueRoomLock. Failures come back as values, not exceptions, with the cause mostly in errno.
 */
#include "peer_queue.h"

#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "output.h"
#include "peer_lock.h"

namespace tavpeer {

MailHeader Mail::header() const {
    MailHeader header{};
    // An empty mail has no buffer at all, which memcpy must not be given.
    if (!bytes.empty()) std::memcpy(&header, bytes.data(), std::min(bytes.size(), sizeof header));
    return header;
}

void Mail::set_header(const MailHeader &header) {
    // Grows a short mail to a whole header but leaves a longer one at its length, so the bytes
    // after the header survive.
    if (bytes.size() < sizeof header) bytes.resize(sizeof header, 0);
    std::memcpy(bytes.data(), &header, sizeof header);
}

std::optional<PeerQueue> PeerQueue::create() {
    int64_t id = zyn_msgget();
    if (id < 0) return std::nullopt;
    return PeerQueue(static_cast<int>(id));
}

std::optional<PeerQueue> PeerQueue::find() {
    int64_t id = zyn_find("tavpeer");
    if (id < 0) return std::nullopt;
    return PeerQueue(static_cast<int>(id));
}

bool PeerQueue::send(std::span<const unsigned char> message, bool wait) const {
    // The 8 bytes of mtype do not count in the length msgsnd is given. Without this check a
    // shorter message would make size() - 8 wrap round to a huge length. A message of exactly 8
    // bytes passes, with length 0.
    if (message.size() < 8) {
        errno = EINVAL;
        return false;
    }
    if (wait) return msgsnd(id_, message.data(), message.size() - 8, 0) == 0;
    // The lock lasts until the function returns, so the attempt cannot fall between the taking and
    // the putting back in take_back. The waiting send above goes without it, since it may sleep in
    // the queue for as long as there is no room.
    QueueRoomLock room(true);
    if (room.interrupted()) return false;
    return msgsnd(id_, message.data(), message.size() - 8, IPC_NOWAIT) == 0;
}

ReceiveStatus PeerQueue::receive(int64_t mtype, Mail &mail, bool wait) const {
    // One scratch buffer for every receive, so that a small message costs no
    // large allocation. It has one byte more than is kept: a message that
    // fills it was longer than the limit and has been cut by MSG_NOERROR.
    static thread_local std::unique_ptr<unsigned char[]> scratch(new unsigned char[8 + kMaxReceive + 1]);
    int flags = MSG_NOERROR | (wait ? 0 : IPC_NOWAIT);
    ssize_t got = msgrcv(id_, scratch.get(), kMaxReceive + 1, mtype, flags);
    mail.bytes.clear();
    if (got < 0) {
        int error = errno;
        if (error == EINTR) return ReceiveStatus::interrupted;
        if (error == ENOMSG) return ReceiveStatus::empty;
        // EIDRM means the queue went while this call slept in it, EINVAL that the id was already
        // gone when the call began. Both are the same end to the caller.
        if (error == EIDRM || error == EINVAL) return ReceiveStatus::removed;
        return ReceiveStatus::failed;
    }
    auto length = static_cast<std::size_t>(got);
    // With kMaxReceive at 65536, a got of 65537 marks the mail as cut and keeps 65536 bytes after
    // mtype, 65544 in all. A got of 65536 is a whole message.
    mail.truncated = length > kMaxReceive;
    mail.bytes.assign(scratch.get(), scratch.get() + 8 + std::min(length, kMaxReceive));
    return ReceiveStatus::received;
}

TakeBack PeerQueue::take_back(int64_t mailbox, int64_t sender, uint32_t seq, uint64_t cmd) const {
    QueueRoomLock room;
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[8 + kMaxReceive]);
    std::vector<std::vector<unsigned char>> others;
    TakeBack result;
    // Goes on after the request is found, because msgsnd appends at the end of the queue. With A,
    // the request and B waiting, stopping at the request would put A back behind B.
    for (std::size_t i = 0; i < kMaxTakenBack; ++i) {
        // No MSG_NOERROR: a message too long for the buffer stays where it is.
        ssize_t got = msgrcv(id_, buffer.get(), kMaxReceive, mailbox, IPC_NOWAIT);
        // An empty mailbox ends the loop, and so does any other error; what was taken up to then
        // is still put back below.
        if (got < 0) break;
        std::vector<unsigned char> mail(buffer.get(), buffer.get() + 8 + static_cast<std::size_t>(got));
        MailHeader header{};
        std::memcpy(&header, mail.data(), std::min(mail.size(), sizeof header));
        // The size test keeps a message shorter than a header from matching through the zeros that
        // fill its missing fields. Only the first match is dropped; a second one with the same
        // fields is put back like other mail.
        bool own =
            mail.size() >= sizeof header && header.src_mbox == sender && header.seq_id == seq && header.cmd == cmd;
        if (own && !result.found)
            result.found = true;
        else
            others.push_back(std::move(mail));
    }
    // The room freed may be taken by senders meanwhile.
    for (const std::vector<unsigned char> &mail : others)
        result.lost += msgsnd(id_, mail.data(), mail.size() - 8, IPC_NOWAIT) != 0;
    if (result.lost > 0)
        complain("%zu messages for agent %lld could not be put back into the full queue; dropped", result.lost,
                 static_cast<long long>(mailbox));
    return result;
}

// Removal takes effect at once: unread mail is lost, and calls sleeping in the queue wake with
// EIDRM.
bool PeerQueue::remove() const { return msgctl(id_, IPC_RMID, nullptr) == 0; }

std::optional<unsigned long> PeerQueue::byte_limit() const {
    msqid_ds attributes{};
    if (msgctl(id_, IPC_STAT, &attributes) != 0) return std::nullopt;
    return attributes.msg_qbytes;
}

bool PeerQueue::set_byte_limit(unsigned long bytes) const {
    msqid_ds attributes{};
    // IPC_SET writes the owner, group and mode along with the byte limit, so the present values
    // are read first and handed back unchanged.
    if (msgctl(id_, IPC_STAT, &attributes) != 0) return false;
    attributes.msg_qbytes = bytes;
    return msgctl(id_, IPC_SET, &attributes) == 0;
}

bool mailbox_owner_exists(int64_t mailbox) {
    if (!tav::is_agent_mailbox(mailbox)) return false;
    // Signal 0 delivers nothing and only tests for the process. EPERM also proves that it exists,
    // under a user this one may not signal. The mailbox test has to come first, as kill reads 0
    // and negative numbers as process groups.
    return kill(static_cast<pid_t>(mailbox), 0) == 0 || errno == EPERM;
}

std::vector<unsigned char> make_command(int64_t agent_pid, int64_t queue, int64_t own_mailbox, uint32_t seq,
                                        uint64_t cmd, int32_t value) {
    Mail mail;
    mail.bytes.assign(8 + MAIL_REPLY_LEN, 0);
    MailHeader header{};
    header.mtype = agent_pid;
    header.dest_mbox = queue;
    header.src_mbox = own_mailbox;
    header.seq_id = seq;
    header.cmd = cmd;
    mail.set_header(header);
    std::memcpy(mail.bytes.data() + sizeof header, &value, sizeof value);
    // A return does not move a member of a local by itself; the explicit move spares a copy of the
    // buffer.
    return std::move(mail.bytes);
}

// The caller must have checked that src_mbox is a mailbox that can be answered, as
// ServePeer::connect does, because it becomes the mtype of the reply.
void make_reply(Mail &request, int64_t own_mailbox, uint64_t code) {
    MailHeader in = request.header();
    // Cuts a longer request and pads a shorter one with zeros, so that every reply has the same
    // length: a request of 300 bytes and one of 40 both become 52, mtype included.
    request.bytes.resize(8 + MAIL_REPLY_LEN, 0);
    MailHeader out = in;
    out.mtype = in.src_mbox;
    out.src_mbox = own_mailbox;
    out.cmd = code;
    request.set_header(out);
    request.truncated = false;
}

std::string command_name(uint64_t cmd) {
    switch (cmd) {
        case MAIL_PEER_STOP:
            return "PEER_STOP";
        case MAIL_CONNECT:
            return "CONNECT";
        case MAIL_DISCONNECT:
            return "DISCONNECT";
        case MAIL_PING:
            return "PING";
        case MAIL_DEBUG:
            return "DEBUG";
        case MAIL_ACK:
            return "ACK";
        case MAIL_NAK:
            return "NAK";
        case MAIL_DROP:
            return "DROP";
        case MAIL_SET_STATE:
            return "SET_STATE";
        case MAIL_TRAP_STATE:
            return "TRAP_STATE";
        case MAIL_SET:
            return "SET";
        case MAIL_TRAP:
            return "TRAP";
        case MAIL_COMPOUND_TRAP:
            return "COMPOUND_TRAP";
        default:
            return std::to_string(cmd);
    }
}

std::string text_at(const Mail &mail, std::size_t offset, std::size_t limit) {
    // Also keeps the subtraction below from wrapping. For a mail of 60 bytes, offset 40 and limit
    // 256 leave room for 20, and strnlen stops there if no zero byte comes first.
    if (offset >= mail.bytes.size()) return {};
    std::size_t room = std::min(limit, mail.bytes.size() - offset);
    const char *start = reinterpret_cast<const char *>(mail.bytes.data() + offset);
    return std::string(start, strnlen(start, room));
}

}  // namespace tavpeer
