// Bulk walks through snmpd of tavRegItemTable served by `tavpeer serve
// --agentx`, set beside the same walk of a table of as many rows from the
// smallest Net-SNMP subagent (minimal_subagent, the reference: what any
// subagent built on Net-SNMP's agent library pays) and from an AgentX
// subagent without a library (bare_subagent, the floor: what the protocol and
// snmpd's master cost), all under one snmpd in one run: 1,000 and 10,000 items
// spread over 100, 1,000 and 10,000 registry files. Each walk is a GETBULK
// loop with 10 repetitions a request, as snmpbulkwalk makes it (the master
// asks a subagent once per repetition, an AgentX GetNext each); the figure is
// the time per varbind of the walk of median time of five, after the warm-up,
// the three tables' walks taking turns; the ratio is tavpeer's against the
// smallest subagent's. Every case runs twice: with every process (snmpd, the
// subagents, tavpeer, this manager) on one CPU, so that the figures count work
// rather than where the scheduler puts the partners of each exchange, and on
// all the CPUs it was given. The scheduler's count of each process's CPU time
// in the median walk shows where a varbind's time goes; after the timed walks,
// on one CPU, one more walk of each subagent under strace gives its system
// calls per varbind. The CPU times and the calls by name follow the table.
// Last, snmpd's own ifTable over as many veth interfaces, made only then: snmpd
// keeps working on them in the background, which would slow the walks above.
//
// Run as root inside the sandbox with its own network namespace:
//   tests/sandbox/tav-sandbox --net build/normal/bench/agentx_walk_bench [TAVPEER] [--max-varbinds N]
//       [--case ITEMS FILES]
// (or cmake --build BUILD --target agentx_bench for this and agentx_get_bench).
// TAVPEER names another build of tavpeer to set its figures beside; N cuts
// every walk short, for builds whose walks would take hours; --case runs the
// walks of that one case alone (and not snmpd's ifTable), for a profile.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include "registry_record.h"
#include "snmp_manager.h"
#include "tavcommon.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRepetitions = 10;
constexpr int kWalks = 5;
const std::string kDir = "/tmp/agentx-walk";
const std::string kSocket = kDir + "/master";
const char *const kAddress = "udp:127.0.0.1:1161";
const std::vector<oid> kIfTable = {1, 3, 6, 1, 2, 1, 2, 2};
const std::vector<oid> kItemTable = {1, 3, 6, 1, 4, 1, 9047, 1000, 1, 1};
const std::vector<oid> kMinimalTable = {1, 3, 6, 1, 4, 1, 9047, 1001, 2};
const std::vector<oid> kBareTable = {1, 3, 6, 1, 4, 1, 9047, 1002, 2};
const std::vector<oid> kIfNumber = {1, 3, 6, 1, 2, 1, 2, 1, 0};
long max_varbinds = -1;
int only_items = 0, only_files = 0;  // --case: that one case alone

[[noreturn]] void fail(const std::string &what) {
    std::fprintf(stderr, "agentx_walk_bench: %s\n", what.c_str());
    std::exit(1);
}

void run(const std::vector<std::string> &argv) {
    pid_t pid = bench::spawn_quietly(argv);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("failed: " + argv[0]);
}

// veth pairs numbered from..to-1: two interfaces each.
void add_interfaces(int from, int to) {
    std::string batch = kDir + "/veth.batch";
    std::ofstream out(batch);
    for (int i = from; i < to; ++i) out << "link add v" << i << " type veth peer name w" << i << "\n";
    out.close();
    run({"ip", "-batch", batch});
}

// items spread evenly over files registry files, 100 files a directory: the
// object walkN/objM has items u0, u1 ... of type UNSIGNED.
void write_registry(int items, int files) {
    std::filesystem::path registry = REGISTRY_DIR;
    for (const auto &entry : std::filesystem::directory_iterator(registry))
        if (entry.path().filename().string().rfind("walk", 0) == 0) std::filesystem::remove_all(entry.path());
    for (int f = 0; f < files; ++f) {
        const uint32_t count = static_cast<uint32_t>(items / files + (f < items % files ? 1 : 0));
        // Appended rather than "walk" + std::to_string(): GCC 12 at -O3
        // warns of a false overlap in the latter (-Wrestrict).
        std::string dir = "walk";
        dir += std::to_string(f / 100);
        mkdir((registry / dir).c_str(), 0700);
        std::string name = dir + "/obj";
        name += std::to_string(f);
        tavtest::RegistryRecord record(name);
        record.mailbox(getpid());
        for (uint32_t i = 0; i < count; ++i) {
            std::string item = "u";
            item += std::to_string(i);
            record.item({.name = item, .value = tavtest::u32_value(i), .access = REG_ACCESS_RD});
        }
        const std::string bytes = record.bytes();
        std::ofstream((registry / name).string(), std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
}

netsnmp_session *open_session() {
    netsnmp_session *open = bench::open_manager_session(kAddress, 60000000);
    if (open == nullptr) fail("snmp_open");
    return open;
}

// An INTEGER that snmpd answers for name, or -1.
long get_integer(netsnmp_session *session, const std::vector<oid> &name) {
    netsnmp_pdu *pdu = snmp_pdu_create(SNMP_MSG_GET);
    snmp_add_null_var(pdu, name.data(), name.size());
    netsnmp_pdu *response = nullptr;
    long value = -1;
    if (snmp_synch_response(session, pdu, &response) == STAT_SUCCESS && response != nullptr &&
        response->variables != nullptr && response->variables->type == ASN_INTEGER)
        value = *response->variables->val.integer;
    if (response != nullptr) snmp_free_pdu(response);
    return value;
}

// Waits until snmpd counts rows interfaces (it reads them again after a while).
void wait_for_interfaces(netsnmp_session *session, long rows) {
    auto deadline = Clock::now() + std::chrono::seconds(120);
    while (get_integer(session, kIfNumber) != rows) {
        if (Clock::now() > deadline) fail("snmpd does not see the interfaces");
        usleep(200000);
    }
}

// 1 when a GETNEXT of subtree lands inside it, else 0.
int get_next_in(netsnmp_session *session, const std::vector<oid> &subtree) {
    netsnmp_pdu *pdu = snmp_pdu_create(SNMP_MSG_GETNEXT);
    snmp_add_null_var(pdu, subtree.data(), subtree.size());
    netsnmp_pdu *response = nullptr;
    int inside = 0;
    if (snmp_synch_response(session, pdu, &response) == STAT_SUCCESS && response != nullptr &&
        response->variables != nullptr && response->variables->name_length > subtree.size() &&
        snmp_oid_compare(response->variables->name, subtree.size(), subtree.data(), subtree.size()) == 0)
        inside = 1;
    if (response != nullptr) snmp_free_pdu(response);
    return inside;
}

struct Walk {
    long varbinds = 0;
    double seconds = 0;
    double us_per_varbind() const { return seconds * 1e6 / static_cast<double>(varbinds); }
};

// A bulk walk of the subtree, as snmpbulkwalk does it.
Walk walk(netsnmp_session *session, const std::vector<oid> &subtree) {
    std::vector<oid> next = subtree;
    Walk out;
    auto start = Clock::now();
    for (bool more = true; more;) {
        netsnmp_pdu *pdu = snmp_pdu_create(SNMP_MSG_GETBULK);
        pdu->non_repeaters = 0;
        pdu->max_repetitions = kRepetitions;
        snmp_add_null_var(pdu, next.data(), next.size());
        netsnmp_pdu *response = nullptr;
        if (snmp_synch_response(session, pdu, &response) != STAT_SUCCESS || response == nullptr ||
            response->errstat != SNMP_ERR_NOERROR)
            fail("GETBULK failed");
        more = false;
        for (netsnmp_variable_list *vb = response->variables; vb != nullptr; vb = vb->next_variable) {
            if (vb->type == SNMP_ENDOFMIBVIEW || vb->name_length < subtree.size() ||
                snmp_oid_compare(vb->name, subtree.size(), subtree.data(), subtree.size()) != 0)
                break;
            ++out.varbinds;
            next.assign(vb->name, vb->name + vb->name_length);
            more = vb->next_variable == nullptr;
            if (max_varbinds > 0 && out.varbinds >= max_varbinds) more = false;
        }
        snmp_free_pdu(response);
    }
    out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (out.varbinds == 0) fail("an empty walk");
    return out;
}

// What is walked: a table and the process that serves it (0: snmpd itself).
struct Table {
    const char *name;
    std::vector<oid> subtree;
    pid_t server;
};

struct Figures {
    double us_per_varbind = 0;
    long varbinds = 0;
    // CPU microseconds per varbind in the walk of median time: the table's
    // server, snmpd and this manager.
    double cpu_server = 0, cpu_snmpd = 0, cpu_manager = 0;
    double calls_per_varbind = 0;  // of the subagent, from a walk under strace
    bench::SyscallCount::Calls calls;
};

// The tables' walks, taking turns, after walks to warm up (repeated until two
// walks agree on the number of varbinds, so that tavpeer has taken in a new
// registry): the walk of median time of each, then, when count is set, one
// walk of each subagent under strace.
std::vector<Figures> measure(netsnmp_session *session, const std::vector<Table> &tables, pid_t snmpd, bool count) {
    std::vector<Figures> figures(tables.size());
    std::vector<std::vector<Figures>> walks(tables.size());
    for (std::size_t t = 0; t < tables.size(); ++t) {
        long before = -1;
        for (int i = 0; i < 10 && before != figures[t].varbinds; ++i) {
            before = figures[t].varbinds;
            figures[t].varbinds = walk(session, tables[t].subtree).varbinds;
        }
    }
    for (int i = 0; i < kWalks; ++i)
        for (std::size_t t = 0; t < tables.size(); ++t) {
            const pid_t server = tables[t].server;
            const double cpu[3] = {server > 0 ? bench::cpu_us(server) : 0, bench::cpu_us(snmpd), bench::cpu_us(0)};
            Walk w = walk(session, tables[t].subtree);
            if (w.varbinds != figures[t].varbinds) fail(std::string(tables[t].name) + " changed during the walks");
            const double varbinds = static_cast<double>(w.varbinds);
            Figures f;
            f.us_per_varbind = w.us_per_varbind();
            f.varbinds = w.varbinds;
            f.cpu_server = server > 0 ? (bench::cpu_us(server) - cpu[0]) / varbinds : 0;
            f.cpu_snmpd = (bench::cpu_us(snmpd) - cpu[1]) / varbinds;
            f.cpu_manager = (bench::cpu_us(0) - cpu[2]) / varbinds;
            walks[t].push_back(f);
        }
    for (std::size_t t = 0; t < tables.size(); ++t) {
        std::sort(walks[t].begin(), walks[t].end(),
                  [](const Figures &a, const Figures &b) { return a.us_per_varbind < b.us_per_varbind; });
        figures[t] = walks[t][kWalks / 2];
        if (tables[t].server <= 0 || !count) continue;
        bench::SyscallCount counted(tables[t].server, kDir + "/strace.out");
        Walk w = walk(session, tables[t].subtree);
        long total = 0;
        figures[t].calls = counted.stop(&total);
        figures[t].calls_per_varbind = static_cast<double>(total) / static_cast<double>(w.varbinds);
    }
    return figures;
}

// Every process of the run on cpus.
void place_all(const std::vector<pid_t> &processes, const cpu_set_t &cpus) {
    if (!bench::place(0, cpus)) fail("cannot move this process between CPUs");
    for (pid_t pid : processes)
        if (!bench::place(pid, cpus)) fail("cannot move the processes between CPUs");
}

}  // namespace

int main(int argc, char **argv) {
    cpu_set_t all, one;
    sched_getaffinity(0, sizeof all, &all);
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    std::string tavpeer = TAVPEER_PATH;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--max-varbinds") == 0 && i + 1 < argc) {
            max_varbinds = std::atol(argv[++i]);
        } else if (std::strcmp(argv[i], "--case") == 0 && i + 2 < argc) {
            only_items = std::atoi(argv[++i]);
            only_files = std::atoi(argv[++i]);
        } else {
            tavpeer = argv[i];
        }
    }
    mkdir(kDir.c_str(), 0700);
    {
        std::ofstream conf(kDir + "/snmpd.conf");
        conf << "master agentx\nagentXSocket " << kSocket << "\nrocommunity public 127.0.0.1\n";
    }
    pid_t snmpd = bench::spawn_quietly({"snmpd", "-f", "-C", "-c", kDir + "/snmpd.conf", "-Ln", kAddress});
    for (int i = 0; i < 200 && access(kSocket.c_str(), F_OK) != 0; ++i) usleep(50000);
    pid_t peer = bench::spawn_quietly({tavpeer, "serve", "--agentx", kSocket});
    pid_t minimal = -1, bare = -1;

    setenv("MIBS", "", 1);
    init_snmp("agentx_walk_bench");
    netsnmp_session *session = open_session();
    write_registry(1, 1);
    for (int i = 0; get_next_in(session, kItemTable) == 0; ++i) {
        if (i == 400) fail("the subagent never answered");
        usleep(50000);
    }

    std::printf("bulk walks (GETBULK, %d repetitions), microseconds per varbind, medians of %d walks%s;\n",
                kRepetitions, kWalks, max_varbinds > 0 ? " (cut short)" : "");
    std::printf("system calls per varbind of each subagent from one more walk under strace, 1 CPU\n");
    std::printf("  %6s %6s %4s  %8s %8s %8s %6s  | calls: %7s %7s %5s\n", "items", "files", "CPUs", "tavpeer",
                "minimal", "bare", "ratio", "tavpeer", "minimal", "bare");
    std::vector<std::string> breakdown;
    for (int items : {1000, 10000}) {
        if (only_items > 0 && items != only_items) continue;
        bench::stop(minimal);
        bench::stop(bare);
        minimal = bench::spawn_quietly({MINIMAL_SUBAGENT_PATH, kSocket, std::to_string(items)});
        bare = bench::spawn_quietly({BARE_SUBAGENT_PATH, kSocket, std::to_string(items)});
        for (int i = 0; get_next_in(session, kMinimalTable) == 0 || get_next_in(session, kBareTable) == 0; ++i) {
            if (i == 400) fail("the reference subagents never answered");
            usleep(50000);
        }
        const std::vector<Table> tables = {
            {"tavpeer", kItemTable, peer}, {"minimal", kMinimalTable, minimal}, {"bare", kBareTable, bare}};
        for (int files : {100, 1000, 10000}) {
            if (files > items || (only_files > 0 && files != only_files)) continue;
            write_registry(items, files);
            for (const cpu_set_t *cpus : {&one, &all}) {
                const bool pinned = cpus == &one;
                place_all({snmpd, peer, minimal, bare}, *cpus);
                std::vector<Figures> f = measure(session, tables, snmpd, pinned);
                std::printf("  %6d %6d %4s  %8.1f %8.1f %8.1f %6.2f", items, files, pinned ? "1" : "all",
                            f[0].us_per_varbind, f[1].us_per_varbind, f[2].us_per_varbind,
                            f[0].us_per_varbind / f[1].us_per_varbind);
                if (pinned)
                    std::printf("  | %14.2f %7.2f %5.2f", f[0].calls_per_varbind, f[1].calls_per_varbind,
                                f[2].calls_per_varbind);
                std::printf("\n");
                std::fflush(stdout);
                if (!pinned) continue;
                breakdown.push_back(std::to_string(items) + " items, " + std::to_string(files) +
                                    " files (varbinds: tavpeer " + std::to_string(f[0].varbinds) +
                                    ", minimal and bare " + std::to_string(f[1].varbinds) + ")");
                for (std::size_t t = 0; t < tables.size(); ++t)
                    breakdown.push_back("    " +
                                        bench::time_line(tables[t].name, f[t].us_per_varbind, f[t].cpu_server,
                                                         f[t].cpu_snmpd, f[t].cpu_manager) +
                                        "; calls " + bench::SyscallCount::per_unit(f[t].calls, f[t].varbinds));
            }
        }
    }
    std::printf(
        "ratio: tavpeer / minimal; minimal: the smallest Net-SNMP subagent's table of as many rows, one column;\n"
        "bare: the same table from an AgentX subagent without a library\n");
    std::printf(
        "per varbind, 1 CPU: the walk of median time, the CPU time of each process in it, and the subagent's\n"
        "system calls by name:\n");
    for (const std::string &line : breakdown) std::printf("  %s\n", line.c_str());
    std::fflush(stdout);
    bench::stop(minimal);
    bench::stop(bare);
    minimal = bare = -1;
    if (only_items > 0) {
        snmp_close(session);
        bench::stop(peer);
        bench::stop(snmpd);
        return 0;
    }

    // snmpd keeps working on its interfaces in the background (a tenth of a
    // CPU for 10,000 of them), so they are made only now, after the walks
    // above.
    std::printf("snmpd's own ifTable over veth interfaces, microseconds per varbind, medians of %d walks\n", kWalks);
    std::printf("  %6s %4s  %8s %10s\n", "rows", "CPUs", "ifTable", "(varbinds)");
    const std::vector<Table> if_table = {{"ifTable", kIfTable, 0}};
    int pairs = 0;
    for (int rows : {1000, 10000}) {
        // Rows: lo and two interfaces a pair.
        add_interfaces(pairs, (rows - 1) / 2 + 1);
        pairs = (rows - 1) / 2 + 1;
        wait_for_interfaces(session, 2 * pairs + 1);
        for (const cpu_set_t *cpus : {&one, &all}) {
            place_all({snmpd, peer}, *cpus);
            Figures f = measure(session, if_table, snmpd, false)[0];
            std::printf("  %6d %4s  %8.1f %10ld\n", 2 * pairs + 1, cpus == &one ? "1" : "all", f.us_per_varbind,
                        f.varbinds);
            std::fflush(stdout);
        }
    }

    snmp_close(session);
    bench::stop(peer);
    bench::stop(snmpd);
    return 0;
}
