// tavpeer as an AgentX subagent of snmpd, built on Net-SNMP's agent library:
// it serves the registry table of TAV-REGISTRY-MIB from the registry files,
// hands SETs to the owning agents, and turns trap mail into notifications.
//
// Net-SNMP's agent library has a function init_agent(const char *), and the
// library's header declares the agents' callback init_agent(int, char **):
// the two cannot meet in one translation unit. So this header includes
// neither, and the code that calls Net-SNMP never includes tavcommon.h: the
// record layouts stay in registry_reader, trap_notification and the mail pump, which
// hand plain values across.
//
// Net-SNMP is not thread-safe: every member is called from one thread. The
// owner's loop calls process_pending(), which waits in one epoll instance on
// Net-SNMP's descriptors (the AgentX socket and its own pipes) until
// Net-SNMP's next timer (among them the ping that reconnects to a restarted
// snmpd), and on the descriptors given to watch(), such as the mail pump's
// wake pipe and the registry's directory watch, whose callbacks run before
// the requests that the same wait brought are served.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "agent_health.h"
#include "set_exchange.h"
#include "trap_notification.h"

namespace tavpeer::agentx {

struct SubagentOptions {
    std::string socket;        // empty: Net-SNMP's default, /var/agentx/master
    std::string registry_dir;  // where the registry files are
    // How long a SET waits for the agent's answer: below the master's
    // AgentX time-out (1 s by default), so that the master hears our error
    // rather than timing out itself.
    std::chrono::milliseconds set_timeout{800};
    // Seconds between attempts to reach the master while it is absent
    // (agentXPingInterval in tavpeer.conf overrides it).
    int ping_interval = 5;
    // CONNECTs are refused (serve --refuse): no agent counts as connected.
    bool refuse = false;
};

class Subagent {
public:
    Subagent();
    ~Subagent();
    Subagent(const Subagent &) = delete;
    Subagent &operator=(const Subagent &) = delete;

    // Sets Net-SNMP up as a subagent named "tavpeer" and registers the
    // registry table. The master need not be running yet. Only one
    // subagent per process. health_hooks let the agents' health record ping
    // them (see agent_health.h).
    bool start(const SubagentOptions &options, SetExchange exchange, AgentHealth::Hooks health_hooks = {});
    // Calls on_readable from process_pending() whenever fd is readable.
    void watch(int fd, std::function<void()> on_readable);
    // Serves what is due, waiting at most timeout for something to happen.
    void process_pending(std::chrono::milliseconds timeout);
    // A trap sent on as a notification (nothing before start).
    void notify(const Notification &trap);
    void stop();
    // Whether the agents answer: fed by the owner with the mail it takes.
    AgentHealth &health();

    struct State;

private:
    bool poll_sessions();
    std::unique_ptr<State> state_;
};

}  // namespace tavpeer::agentx
