// GET latency of a registry value served through snmpd by the AgentX
// subagent, against a GET of the scalar of the smallest Net-SNMP subagent
// (minimal_subagent, the reference: what any AgentX subagent pays) and of
// sysDescr.0, which snmpd answers itself: same snmpd, same manager session,
// alternating trials in one run.
//
// Run as root inside the sandbox, which gives private ports, queues and the
// fixed paths:  tests/sandbox/tav-sandbox --net build/normal/bench/agentx_get_bench
#include <fcntl.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include "agentx_serve.h"
#include "peer_queue.h"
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
    // The file image is the header, one item record and 4 value bytes, in that order. Zero filling
    // leaves every field not set below at 0 and terminates the copied strings.
    std::vector<unsigned char> bytes(REG_HEADER_LEN + REG_ITEM_LEN + 4, 0);
    auto *object = reinterpret_cast<RegistryObject *>(bytes.data());
    object->mailbox = getpid();
    std::strcpy(object->path, "bench/values");
    std::strcpy(object->name, "bench/values");
    object->total_size = static_cast<uint32_t>(bytes.size());
    object->item_count = 1;
    object->data_size = 4;
    auto *item = reinterpret_cast<RegistryItem *>(bytes.data() + REG_HEADER_LEN);
    std::strcpy(item->name, "count");
    item->size = item->length = 4;
    item->state = REG_STATE_ENABLED;
    // Counted from the start of the item record, not of the file: the item sits at REG_HEADER_LEN
    // and the value at REG_HEADER_LEN + REG_ITEM_LEN, so the difference is REG_ITEM_LEN.
    item->data_offset = REG_ITEM_LEN;
    uint32_t value = 42;
    std::memcpy(bytes.data() + REG_HEADER_LEN + REG_ITEM_LEN, &value, 4);
    FILE *file = std::fopen((dir + "/values").c_str(), "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) fail("registry file");
    std::fclose(file);
}

// Global because the signal handler in start_peer captures nothing. The handler is installed after
// the fork, so only the child's copy is ever set.
std::atomic<int> peer_stop = 0;

// The peer in a child process: the queue and the subagent.
pid_t start_peer() {
    // The parent returns at once with the child's pid. The child never returns into main: it
    // leaves through _exit, which skips the exit handlers and stdio buffers inherited from the
    // parent.
    pid_t pid = fork();
    if (pid != 0) return pid;
    // Replaces the default action, which would end the child on the spot, before queue->remove()
    // below.
    std::signal(SIGTERM, [](int) { peer_stop = 1; });
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    auto queue = tavpeer::PeerQueue::create();
    if (!queue) _exit(2);
    tavpeer::agentx::SubagentOptions options;
    options.socket = kSocket;
    options.registry_dir = REGISTRY_DIR;
    options.ping_interval = 1;
    int status = tavpeer::agentx::serve_with_agentx(
        queue->id(), options, [](std::vector<unsigned char> &, bool) {}, peer_stop);
    queue->remove();
    _exit(status);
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

}  // namespace

int main() {
    mkdir(kDir.c_str(), 0700);
    // Done before the fork, so the file is complete when the peer starts and the pid stored in it
    // is the benchmark's own.
    write_registry();
    {
        FILE *conf = std::fopen((kDir + "/snmpd.conf").c_str(), "w");
        if (conf == nullptr) fail("snmpd.conf");
        std::fprintf(conf, "master agentx\nagentXSocket %s\nrocommunity public 127.0.0.1\nsysDescr bench\n",
                     kSocket.c_str());
        std::fclose(conf);
    }
    // -f keeps snmpd in the foreground, so this pid is the one to signal and reap at the end; -C
    // with -c makes it read only the file just closed.
    pid_t snmpd = bench::spawn_quietly({"snmpd", "-f", "-C", "-c", kDir + "/snmpd.conf", "-Ln", kAddress});
    pid_t peer = start_peer();
    pid_t minimal = bench::spawn_quietly({MINIMAL_SUBAGENT_PATH, kSocket});

    // Has to precede init_snmp, which reads the environment. All names below are numeric, so no
    // MIB is needed.
    setenv("MIBS", "", 1);
    init_snmp("agentx_get_bench");
    netsnmp_session *session = open_session();
    const std::vector<oid> sys_descr = {1, 3, 6, 1, 2, 1, 1, 1, 0};
    // tavRegItemUnsigned."bench/values".0
    std::vector<oid> registry = {1, 3, 6, 1, 4, 1, 9047, 1000, 1, 1, 1, 7, 12};
    for (char c : std::string("bench/values")) registry.push_back(static_cast<unsigned char>(c));
    registry.push_back(0);

    // enterprises.9047.1001.1.0 of minimal_subagent
    const std::vector<oid> scalar = {1, 3, 6, 1, 4, 1, 9047, 1001, 1, 0};

    // Nothing above waits for the three processes to come up; this loop does. The scalar is asked
    // for only once the registry value answers, and both must succeed in the same pass.
    auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!get(session, registry) || !get(session, scalar)) {
        if (Clock::now() > deadline) fail("the subagents never answered");
        usleep(50000);
    }
    std::vector<double> through, smallest, direct;
    // Each round measures all three targets, so a drift in machine load falls on all of them
    // rather than on one.
    for (int t = 0; t < kTrials; ++t) {
        direct.push_back(trial_us(session, sys_descr));
        smallest.push_back(trial_us(session, scalar));
        through.push_back(trial_us(session, registry));
    }
    // Takes its vector by value, so sorting leaves the caller's trial order alone.
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    double median_through = median(through), median_smallest = median(smallest), median_direct = median(direct);
    std::printf("GETs per trial: %d, trials: %d (medians)\n", kGets, kTrials);
    std::printf("sysDescr.0 served by snmpd:              %8.1f us per GET\n", median_direct);
    std::printf("scalar of the smallest AgentX subagent:  %8.1f us per GET\n", median_smallest);
    std::printf("registry value through tavpeer --agentx: %8.1f us per GET\n", median_through);
    std::printf("ratio (tavpeer / smallest subagent):     %8.2f  (goal: at most 1.1)\n",
                median_through / median_smallest);
    std::printf("ratio (tavpeer / snmpd itself):          %8.2f\n", median_through / median_direct);

    // The subagents go before the master they are connected to. Waiting for the peer also gives it
    // time to remove its queue before the benchmark exits.
    snmp_close(session);
    kill(minimal, SIGTERM);
    waitpid(minimal, nullptr, 0);
    kill(peer, SIGTERM);
    waitpid(peer, nullptr, 0);
    kill(snmpd, SIGTERM);
    waitpid(snmpd, nullptr, 0);
    return 0;
}
