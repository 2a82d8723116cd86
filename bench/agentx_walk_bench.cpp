// Bulk walks of tavRegItemTable served by `tavpeer serve --agentx` through
// snmpd, against snmpd's own ifTable over veth interfaces in the same network
// namespace, in one run: 1,000 and 10,000 items spread over 100, 1,000 and
// 10,000 registry files, beside ifTable with as many rows. Each walk is a
// GETBULK loop with 10 repetitions a request, as snmpbulkwalk makes it; the
// figure is the time per varbind, the median of three walks after one to warm
// up, and the ratio is the registry's against ifTable's of the same size.
// Beside them, a table of as many rows from the smallest Net-SNMP subagent
// (minimal_subagent) shows what any AgentX subagent pays per varbind: the
// master asks a subagent once per repetition of a GETBULK, and Net-SNMP's
// agent library passes each request through a pipe of its own twice. Every
// process runs on one CPU, so that the figures count work rather than where
// the scheduler puts the partners of each exchange.
//
// Run as root inside the sandbox with its own network namespace:
//   tests/sandbox/tav-sandbox --net build/normal/bench/agentx_walk_bench [TAVPEER] [--max-varbinds N]
// TAVPEER names another build of tavpeer to set its figures beside; N cuts
// every walk short, for builds whose walks would take hours.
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

#include "snmp_manager.h"
#include "tavcommon.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRepetitions = 10;
constexpr int kWalks = 3;
const std::string kDir = "/tmp/agentx-walk";
const std::string kSocket = kDir + "/master";
const char *const kAddress = "udp:127.0.0.1:1161";
const std::vector<oid> kIfTable = {1, 3, 6, 1, 2, 1, 2, 2};
const std::vector<oid> kItemTable = {1, 3, 6, 1, 4, 1, 9047, 1000, 1, 1};
const std::vector<oid> kMinimalTable = {1, 3, 6, 1, 4, 1, 9047, 1001, 2};
const std::vector<oid> kIfNumber = {1, 3, 6, 1, 2, 1, 2, 1, 0};
long max_varbinds = -1;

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
        std::string dir = "walk" + std::to_string(f / 100);
        mkdir((registry / dir).c_str(), 0700);
        std::string name = dir + "/obj" + std::to_string(f);
        std::vector<unsigned char> bytes(REG_HEADER_LEN + (REG_ITEM_LEN + 4) * count, 0);
        auto *object = reinterpret_cast<RegistryObject *>(bytes.data());
        object->mailbox = getpid();
        std::snprintf(object->path, sizeof object->path, "%s", name.c_str());
        std::snprintf(object->name, sizeof object->name, "%s", name.c_str());
        object->total_size = static_cast<uint32_t>(bytes.size());
        object->item_count = count;
        object->data_size = 4 * count;
        for (uint32_t i = 0; i < count; ++i) {
            std::size_t at = REG_HEADER_LEN + REG_ITEM_LEN * i;
            auto *item = reinterpret_cast<RegistryItem *>(bytes.data() + at);
            std::snprintf(item->name, sizeof item->name, "u%u", i);
            item->size = item->length = 4;
            item->type = REG_TYPE_UNSIGNED;
            item->access = REG_ACCESS_RD;
            item->state = REG_STATE_ENABLED;
            std::size_t value_at = REG_HEADER_LEN + REG_ITEM_LEN * count + 4 * i;
            item->data_offset = static_cast<int64_t>(value_at) - static_cast<int64_t>(at);
            std::memcpy(bytes.data() + value_at, &i, 4);
        }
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

Walk median_walk(netsnmp_session *session, const std::vector<oid> &subtree) {
    walk(session, subtree);
    std::vector<Walk> walks;
    for (int i = 0; i < kWalks; ++i) walks.push_back(walk(session, subtree));
    std::sort(walks.begin(), walks.end(),
              [](const Walk &a, const Walk &b) { return a.us_per_varbind() < b.us_per_varbind(); });
    return walks[kWalks / 2];
}

}  // namespace

int main(int argc, char **argv) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one);  // inherited by snmpd and the subagents
    std::string tavpeer = TAVPEER_PATH;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--max-varbinds") == 0 && i + 1 < argc)
            max_varbinds = std::atol(argv[++i]);
        else
            tavpeer = argv[i];
    }
    mkdir(kDir.c_str(), 0700);
    {
        std::ofstream conf(kDir + "/snmpd.conf");
        conf << "master agentx\nagentXSocket " << kSocket << "\nrocommunity public 127.0.0.1\n";
    }
    pid_t snmpd = bench::spawn_quietly({"snmpd", "-f", "-C", "-c", kDir + "/snmpd.conf", "-Ln", kAddress});
    for (int i = 0; i < 200 && access(kSocket.c_str(), F_OK) != 0; ++i) usleep(50000);
    pid_t peer = bench::spawn_quietly({tavpeer, "serve", "--agentx", kSocket});
    pid_t minimal = -1;

    setenv("MIBS", "", 1);
    init_snmp("agentx_walk_bench");
    netsnmp_session *session = open_session();
    write_registry(1, 1);
    for (int i = 0; get_next_in(session, kItemTable) == 0; ++i) {
        if (i == 400) fail("the subagent never answered");
        usleep(50000);
    }

    std::printf("bulk walks (GETBULK, %d repetitions), microseconds per varbind, median of %d walks%s\n", kRepetitions,
                kWalks, max_varbinds > 0 ? " (cut short)" : "");
    std::printf("  %6s %6s  %9s %11s  %9s %11s  %6s  %9s\n", "items", "files", "registry", "(varbinds)", "ifTable",
                "(varbinds)", "ratio", "minimal");
    int pairs = 0;
    for (int items : {1000, 10000}) {
        // Rows: lo and two interfaces a pair.
        add_interfaces(pairs, (items - 1) / 2 + 1);
        pairs = (items - 1) / 2 + 1;
        wait_for_interfaces(session, 2 * pairs + 1);
        Walk native = median_walk(session, kIfTable);
        if (minimal > 0) {
            kill(minimal, SIGTERM);
            waitpid(minimal, nullptr, 0);
        }
        minimal = bench::spawn_quietly({MINIMAL_SUBAGENT_PATH, kSocket, std::to_string(items)});
        for (int i = 0; i < 400 && get_next_in(session, kMinimalTable) == 0; ++i) usleep(50000);
        Walk floor = median_walk(session, kMinimalTable);
        for (int files : {100, 1000, 10000}) {
            if (files > items) continue;
            write_registry(items, files);
            Walk registry = median_walk(session, kItemTable);
            std::printf("  %6d %6d  %9.1f %11ld  %9.1f %11ld  %6.2f  %9.1f\n", items, files, registry.us_per_varbind(),
                        registry.varbinds, native.us_per_varbind(), native.varbinds,
                        registry.us_per_varbind() / native.us_per_varbind(), floor.us_per_varbind());
            std::fflush(stdout);
        }
    }
    std::printf("ratio: registry / ifTable, goal at most 2; minimal: the smallest subagent's table, %s rows\n",
                "as many");

    snmp_close(session);
    kill(minimal, SIGTERM);
    waitpid(minimal, nullptr, 0);
    kill(peer, SIGTERM);
    waitpid(peer, nullptr, 0);
    kill(snmpd, SIGTERM);
    waitpid(snmpd, nullptr, 0);
    return 0;
}
