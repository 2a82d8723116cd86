// Net-SNMP set up as an AgentX subagent, and the select loop that serves it.
#include "snmp_internal.h"
#include "trap_notification.h"

#include <net-snmp/agent/agent_callbacks.h>
#include <net-snmp/library/large_fd_set.h>
#include <sys/epoll.h>
#include <sys/select.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <string_view>

#include "output.h"

namespace tavpeer::agentx {
namespace {

constexpr char kAppName[] = "tavpeer";
// Net-SNMP's own files (cert_indexes, made at every start) go to tavpeer's
// directory, not to snmpd's /var/lib/snmp.
constexpr char kPersistentDir[] = "/var/lib/tavpeer";

// Net-SNMP tries to reach an absent master at every ping interval and says
// each failure; its absence is said once: by the first failure, or when
// the master drops the connection, until the subagent is connected again
// (which Net-SNMP says itself). Only Net-SNMP's thread touches it.
constexpr std::string_view kConnectFailure = "Warning: Failed to connect to the agentx master agent";
bool master_absence_said = false;
// Set when the master connection was made or lost: Net-SNMP's descriptors
// then changed, and one may have a number that another had. Only Net-SNMP's
// thread touches it.
bool sessions_changed = true;

// Net-SNMP's log messages, written whole (output.h) to standard error.
int on_log_message(int, int, void *server_arg, void *) {
    const auto *message = static_cast<const snmp_log_message *>(server_arg);
    if (message == nullptr || message->msg == nullptr) return 0;
    std::string_view text = message->msg;
    if (text.starts_with(kConnectFailure)) {
        if (master_absence_said) return 0;
        master_absence_said = true;
    }
    // Standard error is the one place for them: nothing more to do when it takes nothing.
    [[maybe_unused]] bool written = write_all(STDERR_FILENO, text);
    return 0;
}

int on_master_connected(int, int, void *, void *) {
    master_absence_said = false;
    sessions_changed = true;
    return 0;
}

int on_master_lost(int, int, void *, void *) {
    master_absence_said = true;
    sessions_changed = true;
    return 0;
}

// Net-SNMP's log through on_log_message alone, and the connection's two
// events, which it announces to the application's callbacks.
bool hook_logging() {
    if (netsnmp_register_loghandler(NETSNMP_LOGHANDLER_CALLBACK, LOG_DEBUG) == nullptr) return false;
    return snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, on_log_message, nullptr) ==
               SNMPERR_SUCCESS &&
           snmp_register_callback(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_INDEX_START, on_master_connected,
                                  nullptr) == SNMPERR_SUCCESS &&
           snmp_register_callback(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_INDEX_STOP, on_master_lost, nullptr) ==
               SNMPERR_SUCCESS;
}

void on_readable(int fd, void *data) {
    auto &state = *static_cast<Subagent::State *>(data);
    auto found = state.watched.find(fd);
    if (found != state.watched.end()) found->second();
}

// The epoll instance over the watched descriptors is readable: each that is
// gets its callback.
void on_watches_readable(int epoll_fd, void *data) {
    epoll_event ready[8];
    const int count = epoll_wait(epoll_fd, ready, static_cast<int>(std::size(ready)), 0);
    for (int i = 0; i < count; ++i) on_readable(ready[i].data.fd, data);
}

}  // namespace

Subagent::Subagent() : state_(std::make_unique<State>()) {}

Subagent::~Subagent() { stop(); }

bool Subagent::start(const SubagentOptions &options, SetExchange exchange, AgentHealth::Hooks health_hooks) {
    if (state_->started) return false;
    state_->options = options;
    state_->exchange = std::move(exchange);
    state_->health = AgentHealth(std::move(health_hooks));
    state_->health.set_answer_limit(options.set_timeout);
    state_->reader = RegistryReader(options.registry_dir);

    if (!hook_logging()) return false;
    // The subagent names its OIDs by number: no MIB files to read (unless
    // the environment asks for some).
    setenv("MIBS", "", 0);
    // Our configuration file is tavpeer.conf: the agent's configuration
    // keywords (agentXPingInterval, agentXTimeout ...) are registered under
    // this name while init_agent runs.
    netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_APPTYPE, kAppName);
    netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_ROLE, 1);
    if (!options.socket.empty())
        netsnmp_ds_set_string(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_X_SOCKET, options.socket.c_str());
    // Timers run from our loop, never from SIGALRM: the owner's signals
    // stay its own.
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_ALARM_DONT_USE_SIG, 1);
    // The subagent keeps no state worth saving in /var/lib/snmp. (Not
    // DONT_PERSIST_STATE: that would also keep tavpeer.conf unread.)
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
    // SNMP_PERSISTENT_DIR, or a persistentDir line in tavpeer.conf, still
    // names another.
    if (std::getenv("SNMP_PERSISTENT_DIR") == nullptr)
        netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_PERSISTENT_DIR, kPersistentDir);

    // Net-SNMP's init_agent, not the agents' callback of the same name.
    if (init_agent(kAppName) != 0) return false;
    // While the master is away, retry every ping interval; this is also
    // what brings the registrations back after snmpd restarts. Set after
    // init_agent, which puts in its default; a configuration line read by
    // init_snmp below still overrides it.
    netsnmp_ds_set_int(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_AGENTX_PING_INTERVAL, options.ping_interval);
    state_->registration = register_registry_table(*state_);
    if (state_->registration == nullptr) {
        snmp_shutdown(kAppName);
        return false;
    }
    init_snmp(kAppName);
    state_->started = true;
    state_->watches.reset(epoll_create1(EPOLL_CLOEXEC));
    state_->polled.clear();
    sessions_changed = true;
    // The registry's watch waits in the same wait as the requests, and its
    // events are taken before the requests that came with them are served.
    if (int fd = state_->reader.hand_over_watch(); fd >= 0) {
        Subagent::State *state = state_.get();
        watch(fd, [state] { state->reader.take_events(); });
    }
    return true;
}

// The watched descriptors sit in the loop's epoll instance with Net-SNMP's
// own; where the instance cannot be had, in Net-SNMP's select.
void Subagent::watch(int fd, std::function<void()> callback) {
    state_->watched[fd] = std::move(callback);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    if (!state_->watches || epoll_ctl(state_->watches.get(), EPOLL_CTL_ADD, fd, &event) != 0) {
        register_readfd(fd, on_readable, state_.get());
        state_->selected.push_back(fd);
    }
}

// Net-SNMP's own descriptor sets, in the form its calls take without a copy
// into an fd_set and back at each of them (and that holds any descriptor).
class DescriptorSet {
public:
    DescriptorSet() {
        netsnmp_large_fd_set_init(&set_, FD_SETSIZE);
        NETSNMP_LARGE_FD_ZERO(&set_);
    }
    ~DescriptorSet() { netsnmp_large_fd_set_cleanup(&set_); }
    DescriptorSet(const DescriptorSet &) = delete;
    DescriptorSet &operator=(const DescriptorSet &) = delete;
    netsnmp_large_fd_set *get() { return &set_; }

private:
    netsnmp_large_fd_set set_;
};

// Net-SNMP's descriptors of this turn in the epoll instance: those it no
// longer has leave it (a closed one has left by itself), new ones join; all
// join again after the master connection changed or an idle wait, so that a
// new descriptor with an old one's number is never missed. False when one
// cannot join: the turn then waits in select.
bool Subagent::poll_sessions() {
    State &state = *state_;
    if (!sessions_changed && state.wanted == state.polled) return true;
    for (int fd : state.polled)
        if (!std::binary_search(state.wanted.begin(), state.wanted.end(), fd))
            epoll_ctl(state.watches.get(), EPOLL_CTL_DEL, fd, nullptr);  // ENOENT once it is closed
    state.polled.clear();
    for (int fd : state.wanted) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        if (epoll_ctl(state.watches.get(), EPOLL_CTL_ADD, fd, &event) != 0 &&
            (errno != EEXIST || epoll_ctl(state.watches.get(), EPOLL_CTL_MOD, fd, &event) != 0)) {
            sessions_changed = true;
            return false;
        }
        state.polled.push_back(fd);
    }
    sessions_changed = false;
    return true;
}

void Subagent::process_pending(std::chrono::milliseconds timeout) {
    State &state = *state_;
    int numfds = 0, block = 1;
    DescriptorSet readfds, writefds, exceptfds;
    auto usec = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
    timeval limit{static_cast<time_t>(usec / 1000000), static_cast<suseconds_t>(usec % 1000000)};
    timeval wait = limit;
    // Lowers wait to Net-SNMP's next timer (block becomes 0) if that is due
    // sooner; with block still 1 it has none.
    snmp_select_info2(&numfds, readfds.get(), &wait, &block);
    if (block != 0 || timercmp(&limit, &wait, <)) wait = limit;
    netsnmp_external_event_info2(&numfds, readfds.get(), writefds.get(), exceptfds.get());

    // A select polls every descriptor in its sets at each call, three calls a
    // request; an epoll wait looks only at those that are ready. Descriptors
    // that Net-SNMP waits to write to, or for exceptions, take the select.
    state.wanted.clear();
    bool read_only = static_cast<bool>(state.watches);
    for (int fd = 0; fd < numfds && read_only; ++fd) {
        if (NETSNMP_LARGE_FD_ISSET(fd, writefds.get()) || NETSNMP_LARGE_FD_ISSET(fd, exceptfds.get()))
            read_only = false;
        else if (NETSNMP_LARGE_FD_ISSET(fd, readfds.get()))
            state.wanted.push_back(fd);
    }
    int count = 0;
    if (read_only && poll_sessions()) {
        epoll_event ready[16];
        const long ms = static_cast<long>(wait.tv_sec) * 1000 + (wait.tv_usec + 999) / 1000;
        count = epoll_wait(state.watches.get(), ready, static_cast<int>(std::size(ready)), static_cast<int>(ms));
        NETSNMP_LARGE_FD_ZERO(readfds.get());
        int sessions = 0;
        // The watched descriptors' callbacks first (the registry's events
        // before the requests that came with them), then Net-SNMP's sessions.
        for (int i = 0; i < count; ++i) {
            if (state.watched.contains(ready[i].data.fd)) {
                on_readable(ready[i].data.fd, &state);
            } else {
                NETSNMP_LARGE_FD_SET(ready[i].data.fd, readfds.get());
                ++sessions;
            }
        }
        if (sessions > 0) {
            netsnmp_dispatch_external_events2(&sessions, readfds.get(), writefds.get(), exceptfds.get());
            if (sessions > 0) snmp_read2(readfds.get());
        }
        if (count == 0) sessions_changed = true;
    } else {
        // The epoll instance, when there is one, waits in the select too.
        if (state.watches) {
            NETSNMP_LARGE_FD_SET(state.watches.get(), readfds.get());
            numfds = std::max(numfds, state.watches.get() + 1);
        }
        count = netsnmp_large_fd_set_select(numfds, readfds.get(), writefds.get(), exceptfds.get(), &wait);
        if (count > 0 && state.watches && NETSNMP_LARGE_FD_ISSET(state.watches.get(), readfds.get())) {
            NETSNMP_LARGE_FD_CLR(state.watches.get(), readfds.get());
            --count;
            on_watches_readable(state.watches.get(), &state);
        }
        if (count > 0) {
            netsnmp_dispatch_external_events2(&count, readfds.get(), writefds.get(), exceptfds.get());
            if (count > 0) snmp_read2(readfds.get());
        }
    }
    if (count == 0) snmp_timeout();
    run_alarms();
    netsnmp_check_outstanding_agent_requests();
}

void Subagent::notify(const Notification &trap) {
    if (state_->started) send_notification(*state_, trap);
}

AgentHealth &Subagent::health() { return state_->health; }

void Subagent::stop() {
    if (!state_->started) return;
    for (int fd : state_->selected) unregister_readfd(fd);
    state_->selected.clear();
    state_->watches.reset();
    state_->polled.clear();
    state_->watched.clear();
    snmp_shutdown(kAppName);
    state_->started = false;
}

}  // namespace tavpeer::agentx
