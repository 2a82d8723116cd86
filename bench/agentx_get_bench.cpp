// GET latency of a registry value served through snmpd by `tavpeer serve
// --agentx`, against a GET of the scalar of the smallest Net-SNMP subagent
// (minimal_subagent, the reference: what any subagent built on Net-SNMP's
// agent library pays), of the same scalar from an AgentX subagent without a
// library (bare_subagent, the floor) and of sysDescr.0, which snmpd answers
// itself: same snmpd, same manager session, trials taking turns in one run.
// Each figure is the time per GET of the trial of median time of five trials
// of 2,000 GETs, with every process (snmpd, the subagents, tavpeer, this
// manager) on one CPU, then on all the CPUs it was given. The scheduler's count
// of each process's CPU time in that trial shows where a GET's time goes; after
// the timed trials, one more trial of each subagent under strace gives its
// system calls per GET.
//
// Run as root inside the sandbox, which gives private ports, queues and the
// fixed paths:  tests/sandbox/tav-sandbox --net build/normal/bench/agentx_get_bench [TAVPEER]
// (or cmake --build BUILD --target agentx_bench for this and agentx_walk_bench).
// TAVPEER names another build of tavpeer to set its figures beside.
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include "registry_record.h"
#include "snmp_manager.h"
#include "tavcommon.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kGets = 2000;
// Odd, so that the median is a real trial: of 5 sorted times, index 5 / 2 = 2 is the third.
constexpr int kTrials = 5;
const std::string kDir = "/tmp/agentx-bench";
// Built from kDir during static initialisation, so it must stay below it. snmpd's configuration,
// the peer and minimal_subagent all get this one path, which is how they meet.
const std::string kSocket = kDir + "/master";
const char *const kAddress = "udp:127.0.0.1:1161";

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "agentx_get_bench: %s\n", what);
    std::exit(1);
}

// One object "bench/values" with one unsigned item holding 42.
void write_registry() {
    std::string dir = std::string(REGISTRY_DIR) + "/bench";
    mkdir(dir.c_str(), 0700);
    const std::string bytes = tavtest::RegistryRecord("bench/values")
                                  .mailbox(getpid())
                                  .item({.name = "count", .value = tavtest::u32_value(42)})
                                  .bytes();
    FILE *file = std::fopen((dir + "/values").c_str(), "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) fail("registry file");
    if (std::fclose(file) != 0) fail("registry file");
}

netsnmp_session *open_session() {
    netsnmp_session *open = bench::open_manager_session(kAddress, 2000000);
    if (open == nullptr) fail("snmp_open");
    return open;
}

// One GET; true when it came back with a value.
bool get(netsnmp_session *session, const std::vector<oid> &name) {
    netsnmp_pdu *pdu = snmp_pdu_create(SNMP_MSG_GET);
    snmp_add_null_var(pdu, name.data(), name.size());
    netsnmp_pdu *response = nullptr;
    // Net-SNMP takes over the request pdu here, so only the response is left to free.
    int status = snmp_synch_response(session, pdu, &response);
    // SNMPv2c reports a missing object as a varbind type with errstat still at noError, so the
    // type has to be checked too; otherwise the wait in main could end before a subagent has
    // registered.
    bool ok = status == STAT_SUCCESS && response != nullptr && response->errstat == SNMP_ERR_NOERROR &&
              response->variables != nullptr && response->variables->type != SNMP_NOSUCHINSTANCE &&
              response->variables->type != SNMP_NOSUCHOBJECT;
    if (response != nullptr) snmp_free_pdu(response);
    return ok;
}

// Mean microseconds per GET over kGets requests sent one after another. A failed GET ends the run,
// so no timeout is averaged in.
double trial_us(netsnmp_session *session, const std::vector<oid> &name) {
    auto start = Clock::now();
    for (int i = 0; i < kGets; ++i)
        if (!get(session, name)) fail("GET failed");
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kGets;
}

// What is asked for: a name and the process that answers it (0: snmpd).
struct Target {
    const char *name;
    std::vector<oid> instance;
    pid_t server;
};

}  // namespace

int main(int argc, char **argv) {
    cpu_set_t all, one;
    sched_getaffinity(0, sizeof all, &all);
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    const std::string tavpeer = argc > 1 ? argv[1] : TAVPEER_PATH;
    mkdir(kDir.c_str(), 0700);
    write_registry();
    {
        FILE *conf = std::fopen((kDir + "/snmpd.conf").c_str(), "w");
        if (conf == nullptr) fail("snmpd.conf");
        std::fprintf(conf, "master agentx\nagentXSocket %s\nrocommunity public 127.0.0.1\nsysDescr bench\n",
                     kSocket.c_str());
        if (std::fclose(conf) != 0) fail("snmpd.conf");
    }
    pid_t snmpd = bench::spawn_quietly({"snmpd", "-f", "-C", "-c", kDir + "/snmpd.conf", "-Ln", kAddress});
    for (int i = 0; i < 200 && access(kSocket.c_str(), F_OK) != 0; ++i) usleep(50000);
    pid_t peer = bench::spawn_quietly({tavpeer, "serve", "--agentx", kSocket});
    pid_t minimal = bench::spawn_quietly({MINIMAL_SUBAGENT_PATH, kSocket});
    pid_t bare = bench::spawn_quietly({BARE_SUBAGENT_PATH, kSocket});

    setenv("MIBS", "", 1);
    init_snmp("agentx_get_bench");
    netsnmp_session *session = open_session();
    // tavRegItemUnsigned."bench/values".0
    std::vector<oid> registry = {1, 3, 6, 1, 4, 1, 9047, 1000, 1, 1, 1, 7, 12};
    for (char c : std::string("bench/values")) registry.push_back(static_cast<unsigned char>(c));
    registry.push_back(0);
    const std::vector<Target> targets = {
        {"snmpd", {1, 3, 6, 1, 2, 1, 1, 1, 0}, 0},                   // sysDescr.0
        {"minimal", {1, 3, 6, 1, 4, 1, 9047, 1001, 1, 0}, minimal},  // minimal_subagent's scalar
        {"bare", {1, 3, 6, 1, 4, 1, 9047, 1002, 1, 0}, bare},        // bare_subagent's
        {"tavpeer", registry, peer},
    };

    auto deadline = Clock::now() + std::chrono::seconds(20);
    for (const Target &target : targets)
        while (!get(session, target.instance)) {
            if (Clock::now() > deadline) fail("a subagent never answered");
            usleep(50000);
        }
    std::printf("single GETs through snmpd, microseconds per GET, medians of %d trials of %d GETs;\n", kTrials, kGets);
    std::printf("system calls per GET of each subagent from one more trial under strace\n");
    std::printf("  %4s  %8s %8s %8s %8s %6s  | calls: %7s %5s %7s\n", "CPUs", "snmpd", "minimal", "bare", "tavpeer",
                "ratio", "minimal", "bare", "tavpeer");
    std::vector<std::string> breakdown;
    for (const cpu_set_t *cpus : {&one, &all}) {
        for (pid_t pid : {pid_t{0}, snmpd, peer, minimal, bare})
            if (!bench::place(pid, *cpus)) fail("cannot move the processes between CPUs");
        for (const Target &target : targets) trial_us(session, target.instance);  // warm-up
        // Per trial: microseconds per GET, then the CPU microseconds per GET
        // in it of the server, snmpd and this manager.
        std::vector<std::vector<std::array<double, 4>>> trials(targets.size());
        for (int t = 0; t < kTrials; ++t)
            for (std::size_t i = 0; i < targets.size(); ++i) {
                const pid_t server = targets[i].server;
                const double before[3] = {server > 0 ? bench::cpu_us(server) : 0, bench::cpu_us(snmpd),
                                          bench::cpu_us(0)};
                std::array<double, 4> trial = {trial_us(session, targets[i].instance)};
                const double after[3] = {server > 0 ? bench::cpu_us(server) : 0, bench::cpu_us(snmpd),
                                         bench::cpu_us(0)};
                for (int p = 0; p < 3; ++p) trial[p + 1] = (after[p] - before[p]) / kGets;
                trials[i].push_back(trial);
            }
        std::vector<double> us(targets.size()), calls(targets.size());
        for (std::size_t i = 0; i < targets.size(); ++i) {
            std::sort(trials[i].begin(), trials[i].end());
            const std::array<double, 4> &middle = trials[i][kTrials / 2];
            us[i] = middle[0];
            const std::string line =
                bench::time_line(targets[i].name, us[i], targets[i].server > 0 ? middle[1] : -1, middle[2], middle[3]);
            if (cpus == &one && targets[i].server <= 0) breakdown.push_back(line);
            if (targets[i].server <= 0) continue;
            bench::SyscallCount count(targets[i].server, kDir + "/strace.out");
            trial_us(session, targets[i].instance);
            long total = 0;
            bench::SyscallCount::Calls by_name = count.stop(&total);
            calls[i] = static_cast<double>(total) / kGets;
            if (cpus == &one) breakdown.push_back(line + "; calls " + bench::SyscallCount::per_unit(by_name, kGets));
        }
        std::printf("  %4s  %8.1f %8.1f %8.1f %8.1f %6.2f  | %14.2f %5.2f %7.2f\n", cpus == &one ? "1" : "all", us[0],
                    us[1], us[2], us[3], us[3] / us[1], calls[1], calls[2], calls[3]);
        std::fflush(stdout);
    }
    std::printf(
        "ratio: tavpeer / minimal, goal at most 1.05 on one CPU; snmpd: sysDescr.0 answered by snmpd itself;\n"
        "minimal: the smallest Net-SNMP subagent's scalar; bare: the same from an AgentX subagent without a library\n");
    std::printf(
        "per GET, 1 CPU: the trial of median time, the CPU time of each process in it, and the subagent's\n"
        "system calls by name:\n");
    for (const std::string &line : breakdown) std::printf("  %s\n", line.c_str());

    snmp_close(session);
    bench::stop(minimal);
    bench::stop(bare);
    bench::stop(peer);
    bench::stop(snmpd);
    return 0;
}
