// Eight managers SET an item of an agent stopped with SIGSTOP, through snmpd
// and `tavpeer serve --agentx`, for a few seconds, while a ninth asks snmpd
// for its own sysUpTime.0 and for a registry value, one GET after the other:
// the GETs' reply times during the storm (the goal: within 100 ms), how the
// SETs ended, and the time from SIGCONT to the first SET the agent takes
// again (the goal: within 2 s).
//
// Run as root inside the sandbox with its own network namespace:
//   tests/sandbox/tav-sandbox --net build/normal/bench/set_storm_bench [TAVPEER] [--seconds N]
// TAVPEER names another build of tavpeer to measure.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include "snmp_manager.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kManagers = 8;
const std::string kDir = "/tmp/set-storm";
const std::string kSocket = kDir + "/master";
const char *const kAddress = "udp:127.0.0.1:1161";
const std::vector<oid> kSysUpTime = {1, 3, 6, 1, 2, 1, 1, 3, 0};
// tavRegItemEntry.column."testagent/values".item
std::vector<oid> item_oid(oid column, unsigned item) {
    std::vector<oid> out = {1, 3, 6, 1, 4, 1, 9047, 1000, 1, 1, 1, column};
    const std::string name = "testagent/values";
    out.push_back(name.size());
    for (unsigned char c : name) out.push_back(c);
    out.push_back(item);
    return out;
}

[[noreturn]] void fail(const std::string &what) {
    std::fprintf(stderr, "set_storm_bench: %s\n", what.c_str());
    std::exit(1);
}

// A session of the single-session API, which one thread each may use.
void *open_session(const char *community, long timeout_us) {
    netsnmp_session session;
    snmp_sess_init(&session);
    session.version = SNMP_VERSION_2c;
    session.peername = const_cast<char *>(kAddress);
    session.community = reinterpret_cast<u_char *>(const_cast<char *>(community));
    session.community_len = std::strlen(community);
    session.timeout = timeout_us;
    session.retries = 0;
    void *open = snmp_sess_open(&session);
    if (open == nullptr) fail("snmp_sess_open");
    return open;
}

// The error status of a request (-1: no answer in time).
long request(void *session, int command, const std::vector<std::vector<oid>> &names, long value = 0) {
    netsnmp_pdu *pdu = snmp_pdu_create(command);
    for (const std::vector<oid> &name : names) {
        if (command == SNMP_MSG_SET) {
            u_long v = static_cast<u_long>(value);
            snmp_pdu_add_variable(pdu, name.data(), name.size(), ASN_UNSIGNED, &v, sizeof v);
        } else {
            snmp_add_null_var(pdu, name.data(), name.size());
        }
    }
    netsnmp_pdu *response = nullptr;
    long status = -1;
    if (snmp_sess_synch_response(session, pdu, &response) == STAT_SUCCESS && response != nullptr) {
        status = response->errstat;
        if (command == SNMP_MSG_GET && status == 0)
            for (netsnmp_variable_list *vb = response->variables; vb != nullptr; vb = vb->next_variable)
                if (vb->type == SNMP_NOSUCHOBJECT || vb->type == SNMP_NOSUCHINSTANCE) status = -2;
    }
    if (response != nullptr) snmp_free_pdu(response);
    return status;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char **argv) {
    std::string tavpeer = TAVPEER_PATH;
    int seconds = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::atoi(argv[++i]);
        else
            tavpeer = argv[i];
    }
    mkdir(kDir.c_str(), 0700);
    {
        std::ofstream conf(kDir + "/snmpd.conf");
        conf << "master agentx\nagentXSocket " << kSocket
             << "\nrocommunity public 127.0.0.1\nrwcommunity private 127.0.0.1\n";
    }
    pid_t snmpd = bench::spawn_quietly({"snmpd", "-f", "-C", "-c", kDir + "/snmpd.conf", "-Ln", kAddress});
    for (int i = 0; i < 200 && access(kSocket.c_str(), F_OK) != 0; ++i) usleep(50000);
    pid_t peer = bench::spawn_quietly({tavpeer, "serve", "--agentx", kSocket});
    usleep(200000);  // the queue, before the agent looks for it
    pid_t agent = bench::spawn_quietly({STORM_AGENT_PATH, "-f"});

    setenv("MIBS", "", 1);
    init_snmp("set_storm_bench");
    void *asker = open_session("public", 1000000);
    void *setter = open_session("private", 3000000);
    const std::vector<oid> count = item_oid(7, 0), name = item_oid(3, 0);
    // The agent takes a SET once it has connected.
    for (int i = 0; request(setter, SNMP_MSG_SET, {count}, 1) != 0; ++i) {
        if (i == 100) fail("the agent never took a SET");
        usleep(100000);
    }

    kill(agent, SIGSTOP);
    std::atomic<bool> storming = true;
    std::atomic<long> refused = 0, failed = 0, unanswered = 0, taken = 0;
    std::vector<std::thread> managers;
    for (int m = 0; m < kManagers; ++m)
        managers.emplace_back([&] {
            void *session = open_session("private", 3000000);
            for (long v = 0; storming; ++v) {
                long status = request(session, SNMP_MSG_SET, {count}, v);
                (status == SNMP_ERR_RESOURCEUNAVAILABLE ? refused
                 : status == 0                          ? taken
                 : status < 0                           ? unanswered
                                                        : failed)++;
            }
            snmp_sess_close(session);
        });
    std::vector<double> replies;
    long timeouts = 0;
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        auto start = Clock::now();
        long status = request(asker, SNMP_MSG_GET, {kSysUpTime, name});
        if (status != 0)
            ++timeouts;
        else
            replies.push_back(ms(Clock::now() - start));
    }
    storming = false;
    for (std::thread &manager : managers) manager.join();

    kill(agent, SIGCONT);
    const auto continued = Clock::now();
    double usable = -1;
    for (int i = 0; i < 1000 && usable < 0; ++i) {
        if (request(setter, SNMP_MSG_SET, {count}, 7) == 0)
            usable = ms(Clock::now() - continued);
        else
            usleep(10000);
    }

    std::sort(replies.begin(), replies.end());
    auto at = [&](double share) {
        return replies.empty()
                   ? 0.0
                   : replies[std::min(replies.size() - 1,
                                      static_cast<std::size_t>(share * static_cast<double>(replies.size())))];
    };
    std::printf("SET storm: %d managers for %d s on a stopped agent; GETs of sysUpTime.0 and a registry name\n",
                kManagers, seconds);
    std::printf("  GETs answered %zu, not answered within 1 s %ld\n", replies.size(), timeouts);
    std::printf("  GET reply ms: median %.2f, 99th %.2f, max %.2f (goal: within 100)\n", at(0.5), at(0.99),
                replies.empty() ? 0.0 : replies.back());
    std::printf("  SETs: resourceUnavailable %ld, other errors %ld, no answer in 3 s %ld, taken %ld\n", refused.load(),
                failed.load(), unanswered.load(), taken.load());
    std::printf("  after SIGCONT, first SET taken after %.0f ms (goal: within 2000)\n", usable);

    snmp_sess_close(asker);
    snmp_sess_close(setter);
    for (pid_t pid : {agent, peer, snmpd}) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    return 0;
}
