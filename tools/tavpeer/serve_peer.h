// What `tavpeer serve` makes of each message its loop hands on: CONNECT
// answered (ACK, or NAK when refusing agents), the agents accepted kept by
// their mailbox until they DISCONNECT, and every message reported by one line
// on standard output, mail that is short or cut included.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "commands.h"
#include "peer_queue.h"
#include "trap_decode.h"

namespace tavpeer {

class ServePeer {
public:
    ServePeer(PeerQueue queue, const ServeOptions &options) : queue_(queue), options_(options) {}

    // trap: the decoded trap, for trap mail that was taken whole.
    void take(Mail &mail, const TrapResult *trap);
    // The last line: how many agents are still connected, and which.
    void report_stop() const;

private:
    void connect(Mail &mail, const MailHeader &header);

    PeerQueue queue_;
    ServeOptions options_;
    std::map<int64_t, std::string> agents_;
};

}  // namespace tavpeer
