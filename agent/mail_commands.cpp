#include "agent/mail_commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "agent/agent_log.h"
#include "agent/agent_state.h"
#include "agent/mailbox.h"
#include "agent/set_request.h"
#include "tavcommon.h"

namespace tav {
namespace {

MailHeader header_of(const MailBuffer &buffer) {
    MailHeader header;
    memcpy(&header, buffer.bytes, sizeof header);
    return header;
}

// A reply is the request's own buffer with its header rewritten; the reserved
// bytes and bytes 40 to 51 stay as the request had them. It goes out on the
// queue the request came from; a failed reply is not looked at.
void reply(int64_t queue, MailBuffer &buffer, uint64_t code) {
    MailHeader header = header_of(buffer);
    header.mtype = header.src_mbox;
    header.src_mbox = agent_mbox;
    header.cmd = code;
    memcpy(buffer.bytes, &header, sizeof header);
    send_on_queue(queue, buffer.bytes, MAIL_REPLY_LEN, kLongestSendWait);
}

int32_t state_value(const MailBuffer &buffer) {
    int32_t value;
    memcpy(&value, buffer.bytes + sizeof(MailHeader), sizeof value);
    return value;
}

// MAIL_SET_STATE and MAIL_TRAP_STATE: above 0 enables, anything else disables.
void change_state(int64_t queue, MailBuffer &buffer, int32_t &word) {
    int32_t state = state_value(buffer) > 0 ? kStateEnabled : kStateDisabled;
    reply(queue, buffer, state == kStateEnabled ? MAIL_ACK : MAIL_NAK);
    word = state;
}

}  // namespace

int read_mail(int64_t queue) {
    WaitStart start;
    start.poll_ends_wait = true;
    MailBuffer buffer;
    long length = 0;
    switch (receive_own_mail(queue, buffer, length, start)) {
        case Received::error:
            agentlog(stderr, "%s: Receive failed: %s  (PEER3004)\n", agent_name(), strerror(errno));
            return -1;
        case Received::interrupted:
            return 0;
        case Received::mail:
            break;
    }
    uint64_t cmd = header_of(buffer).cmd;
    switch (cmd) {
        case MAIL_PEER_STOP:
            // Whatever ignore_peer_stop says, the peer is going: wait for it anew.
            reply(queue, buffer, MAIL_ACK);
            return MAIL_PEER_STOP;
        case MAIL_PING:
            reply(queue, buffer, MAIL_ACK);
            return 0;
        case MAIL_DEBUG:
            debug = ~debug;
            fflush(stderr);
            return 0;
        case MAIL_ACK:
        case MAIL_NAK:
            return 0;
        case MAIL_DROP:
            return MAIL_DROP;
        case MAIL_SET_STATE:
            change_state(queue, buffer, set_state);
            return 0;
        case MAIL_TRAP_STATE:
            change_state(queue, buffer, trap_state);
            return 0;
        case MAIL_SET:
            reply(queue, buffer, apply_set_request(buffer.bytes, length));
            return 0;
        default:
            agentlog(stderr, "%s: Unknown mail command: %d  (PEER3006)\n", agent_name(), static_cast<int>(cmd));
            return -1;
    }
}

}  // namespace tav
