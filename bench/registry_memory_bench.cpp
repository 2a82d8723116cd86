// The resident memory of `tavpeer serve --agentx` (its /proc/PID/statm) as the
// registry grows to 100,000 files and shrinks again: at the start, once a
// request has made the peer list every file, and once a request has made it
// see them all removed. Goal: after the removal, within 2 MB of the start.
//
// Run as root inside the sandbox with its own network namespace:
//   tests/sandbox/tav-sandbox --net build/normal/bench/registry_memory_bench [TAVPEER] [--files N]
// TAVPEER names another build of tavpeer to measure.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

namespace {

const std::string kDir = "/tmp/registry-memory";
const std::string kSocket = kDir + "/master";
const char *const kAddress = "udp:127.0.0.1:1161";
const std::vector<oid> kItemTable = {1, 3, 6, 1, 4, 1, 9047, 1000, 1, 1};
constexpr double kGoalMb = 2.0;

[[noreturn]] void fail(const std::string &what) {
    std::fprintf(stderr, "registry_memory_bench: %s\n", what.c_str());
    std::exit(1);
}

double resident_mb(pid_t pid) {
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    long size = 0, resident = 0;
    if (!(statm >> size >> resident)) fail("cannot read the peer's statm");
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// One record of one UNSIGNED item, as an agent writes it.
void write_record(const std::filesystem::path &registry, const std::string &name) {
    const std::string bytes =
        tavtest::RegistryRecord(name).mailbox(getpid()).item({.name = "value", .access = REG_ACCESS_RD}).bytes();
    std::ofstream((registry / name).string(), std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The first instance of the table that snmpd gives, as text; empty when none
// came within the session's time-out.
std::string first_instance(netsnmp_session *session) {
    netsnmp_pdu *pdu = snmp_pdu_create(SNMP_MSG_GETNEXT);
    snmp_add_null_var(pdu, kItemTable.data(), kItemTable.size());
    netsnmp_pdu *response = nullptr;
    std::string out;
    if (snmp_synch_response(session, pdu, &response) == STAT_SUCCESS && response != nullptr &&
        response->variables != nullptr && response->variables->name_length > kItemTable.size() &&
        snmp_oid_compare(response->variables->name, kItemTable.size(), kItemTable.data(), kItemTable.size()) == 0) {
        char text[1024];
        snprint_objid(text, sizeof text, response->variables->name, response->variables->name_length);
        out = text;
    }
    if (response != nullptr) snmp_free_pdu(response);
    return out;
}

// Asks until the answer is what wanted says (the subagent may take longer
// than the master waits while it reads the directory anew).
std::string ask_until(netsnmp_session *session, bool (*wanted)(const std::string &)) {
    for (int i = 0; i < 600; ++i) {
        std::string first = first_instance(session);
        if (wanted(first)) return first;
        usleep(100000);
    }
    fail("the subagent never gave the answer awaited");
}

// The instance of a registry file: its name's bytes, 'm' 'e' 'm' first.
bool from_many(const std::string &first) { return first.find(".109.101.109.") != std::string::npos; }
bool from_one(const std::string &first) { return !first.empty() && !from_many(first); }

}  // namespace

int main(int argc, char **argv) {
    std::string tavpeer = TAVPEER_PATH;
    int files = 100000;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--files") == 0 && i + 1 < argc)
            files = std::atoi(argv[++i]);
        else
            tavpeer = argv[i];
    }
    const std::filesystem::path registry = REGISTRY_DIR;
    mkdir(kDir.c_str(), 0700);
    {
        std::ofstream conf(kDir + "/snmpd.conf");
        conf << "master agentx\nagentXSocket " << kSocket << "\nrocommunity public 127.0.0.1\n";
    }
    pid_t snmpd = bench::spawn_quietly({"snmpd", "-f", "-C", "-c", kDir + "/snmpd.conf", "-Ln", kAddress});
    for (int i = 0; i < 200 && access(kSocket.c_str(), F_OK) != 0; ++i) usleep(50000);
    pid_t peer = bench::spawn_quietly({tavpeer, "serve", "--agentx", kSocket});

    setenv("MIBS", "", 1);
    init_snmp("registry_memory_bench");
    netsnmp_session *session = bench::open_manager_session(kAddress, 2000000);
    if (session == nullptr) fail("snmp_open");
    std::filesystem::create_directories(registry / "one");
    write_record(registry, "one/start");
    ask_until(session, from_one);
    const double start = resident_mb(peer);

    for (int f = 0; f < files; ++f) {
        std::string dir = "mem" + std::to_string(f / 100);
        if (f % 100 == 0) std::filesystem::create_directories(registry / dir);
        write_record(registry, dir + "/o" + std::to_string(f));
    }
    auto listed = std::chrono::steady_clock::now();
    ask_until(session, from_many);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - listed).count();
    const double full = resident_mb(peer);

    for (int d = 0; d * 100 < files; ++d) std::filesystem::remove_all(registry / ("mem" + std::to_string(d)));
    ask_until(session, from_one);
    const double after = resident_mb(peer);

    std::printf("tavpeer serve --agentx resident memory (MB), registry of %d files\n", files);
    std::printf("  %8s %12s %14s %10s\n", "start", "all listed", "all removed", "growth");
    std::printf("  %8.1f %12.1f %14.1f %10.1f\n", start, full, after, after - start);
    std::printf("listing all took %.1f s; goal: growth after removal at most %.0f MB: %s\n", seconds, kGoalMb,
                after - start <= kGoalMb ? "met" : "missed");

    snmp_close(session);
    kill(peer, SIGTERM);
    waitpid(peer, nullptr, 0);
    kill(snmpd, SIGTERM);
    waitpid(snmpd, nullptr, 0);
    std::filesystem::remove_all(registry / "one");
    return 0;
}
