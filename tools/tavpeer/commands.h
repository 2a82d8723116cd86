// The subcommands of tavpeer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavpeer {

// Exit statuses of the program.
constexpr int kExitOk = 0;       // ACK, or sent when no reply is due
constexpr int kExitNak = 1;      // NAK, or a malformed registry file in dump
constexpr int kExitError = 2;    // usage, no queue, bad value, send failure
constexpr int kExitNoReply = 3;  // no reply within the timeout

struct ServeOptions {
    bool refuse = false;        // answer every CONNECT with NAK
    bool replace = false;       // take over from a live serving peer (asked to stop)
    bool agentx = false;        // also serve snmpd as an AgentX subagent (agentx/)
    std::string agentx_socket;  // empty: Net-SNMP's default
    // The queue's byte limit; none: what zyn_msgget leaves (kernel.msgmnb
    // and 4096 more when the process may raise it).
    std::optional<unsigned long> queue_bytes;
};
int serve(const ServeOptions &options);

// ping, debug, drop, stop, setstate, trapstate; value for the state ones.
int command(const std::string &name, long pid, int value, int timeout_seconds);
// What command() does once it has found the queue and the agent's process:
// the request, carrying seq, sent to pid on queue, and its reply awaited and
// reported.
class PeerQueue;
int command_on(const PeerQueue &queue, const std::string &name, long pid, int value, uint32_t seq, int timeout_seconds);
// file: a registry file (see registry_path).
int set(long pid, const std::string &file, const std::string &item, const std::string &value, int timeout_seconds);
int dump(const std::string &where);

// An argument naming a registry file or directory: a path when it starts with
// "/", "./" or "../" (or is "." or ".."), otherwise a name under the registry
// directory, as agents give their objects.
std::string registry_path(const std::string &argument);

// Whether the path that the agents' queue is keyed by exists; when it does
// not, says so on standard error with what to do.
bool key_path_present();

}  // namespace tavpeer
