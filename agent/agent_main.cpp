// The life of an agent process: start-up, the poll loop and the shutdown
// sequence.
#include "agent/agent_main.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "agent/agent_log.h"
#include "agent/daemon.h"
#include "agent/peer_link.h"
#include "agent/pid_file.h"
#include "agent/registry_dir.h"
#include "agent/signals.h"
#include "mibver/mib_version_db.h"
#include "registry/registry_object.h"
#include "tavcommon.h"
#include "util/raii.h"

// The host's callbacks live in the agent executable. Referenced weakly, so that
// programs which are not agents (tools, tests) link with the library too.
#pragma weak init_agent
#pragma weak get_data
#pragma weak cleanup_agent

namespace tav {
namespace {

int32_t broke_count;

constexpr char kFallbackMibDir[] = "/opt/qx/qx-snmp-agents/mibs";
constexpr size_t kLongestLogName = sizeof tavlogfile - 1;

// Closes every inherited descriptor above 2, as listed in /proc/<pid>/fd.
void close_inherited_descriptors() {
    char listing[24];
    snprintf(listing, sizeof listing, "/proc/%d/fd", static_cast<int>(getpid()));
    std::unique_ptr<DIR, DirCloser> dir(opendir(listing));
    if (!dir) return;
    int own = dirfd(dir.get());
    while (struct dirent *entry = readdir(dir.get())) {
        int fd = atoi(entry->d_name);
        if (fd <= 2 || fd == own) continue;
        close(fd);
    }
}

// Removes count entries at index, shifting the rest left; the slots past the
// new count keep what they held.
void remove_arguments(int &argc, char **argv, int index, int count) {
    for (int i = index; i + count < argc; ++i) argv[i] = argv[i + count];
    argc -= count;
}

int find_argument(int argc, char **argv, std::string_view option) {
    for (int i = 1; i < argc; ++i)
        if (argv[i] != nullptr && option == argv[i]) return i;
    return -1;
}

void take_log_option(int &argc, char **argv) {
    int at = find_argument(argc, argv, "-l");
    if (at < 0) return;
    if (at == argc - 1) {
        agentlog(stderr, "Error: -l should be followed by the log file name\n");
        exit(1);
    }
    const char *name = argv[at + 1];
    if (strlen(name) > kLongestLogName) {
        agentlog(stderr, "Error: log file name exceeds %d bytes\n", static_cast<int>(sizeof tavlogfile));
        exit(1);
    }
    strcpy(tavlogfile, name);
    PathRefusal why;
    tavlogfp = open_log_file(tavlogfile, why);
    if (tavlogfp == nullptr) agentlog(stderr, "Error: Failed to open %s, Error no: %d\n", name, why.error);
    remove_arguments(argc, argv, at, 2);
}

bool take_foreground_option(int &argc, char **argv) {
    int at = find_argument(argc, argv, "-f");
    if (at < 0) return false;
    remove_arguments(argc, argv, at, 1);
    return true;
}

void take_mib_dir_option(int &argc, char **argv) {
    int at = find_argument(argc, argv, "-c");
    if (at < 0 || at == argc - 1) return;  // a trailing -c is left to the host
    mibconffilename = argv[at + 1];
    remove_arguments(argc, argv, at, 2);
}

void choose_mib_dir() {
    std::unique_ptr<DIR, DirCloser> dir(mibconffilename != nullptr ? opendir(mibconffilename) : nullptr);
    if (!dir) mibconffilename = const_cast<char *>(kFallbackMibDir);
}

// An agent that lacks a callback cannot run; say which and stop before it
// becomes a daemon.
void require_callbacks() {
    const char *missing = init_agent == nullptr      ? "init_agent"
                          : get_data == nullptr      ? "get_data"
                          : cleanup_agent == nullptr ? "cleanup_agent"
                                                     : nullptr;
    if (missing == nullptr) return;
    agentlog(stderr, "ERROR: The agent program does not define %s\n", missing);
    exit(1);
}

const char *name_after_last_slash(char *word) {
    if (word == nullptr) return "";
    char *slash = strrchr(word, '/');
    return slash != nullptr ? slash + 1 : word;
}

// The end of every agent that got as far as its callbacks: status 0 after a
// shutdown request, 1 after a failed start.
[[noreturn]] void do_cleanup(int status) {
    gather_data = 0;
    alarm(0);
    cleanup_agent();
    remove_pid_file();
    peer_link().shut_down();
    exit(status);
}

// Serves what the handlers recorded: first a log reopen, then a shutdown.
void serve_requests() {
    if (reopen_requested != 0) {
        reopen_requested = 0;
        reopen_log_file();
    }
    if (shutdown_requested != 0) do_cleanup(0);
}

[[noreturn]] void poll_loop(PeerLink &link) {
    for (;;) {
        serve_requests();
        if (link.state() == LinkState::paused) {
            link.sit_out_pause();
            continue;
        }
        if (link.state() == LinkState::absent) link.try_connect();
        serve_requests();
        if (gather_data != 0) {
            gather_data = 0;
            link.poll_begins();
            if (get_data() != 0) agentlog(stderr, "MAIN: Agents code Broke for %d", ++broke_count);
            // Traps kept by a failed send go out once the queue takes them,
            // even when the agent raises no new one.
            link.poll_done();
        }
        serve_requests();
        if (link.connected())
            link.serve_mail();
        else if (link.state() == LinkState::absent)
            wait_for_signal();
    }
}

}  // namespace

void run_agent(int argc, char **argv) {
    close_inherited_descriptors();
    PathRefusal registry_refusal;
    bool in_registry = enter_registry_dir(name_after_last_slash(argc > 0 ? argv[0] : nullptr), registry_refusal);
    TavLogTestFlag = 0;
    if (const char *flag = getenv("TAVLOGDEBG")) TavLogTestFlag = static_cast<int32_t>(strtol(flag, nullptr, 10));
    form_log_prefix(argc > 0 ? argv[0] : nullptr);

    bool foreground = false;
    if (argc > 1) {
        take_log_option(argc, argv);
        foreground = take_foreground_option(argc, argv);
    }
    if (!in_registry)
        agentlog(stderr, "WARNING: cannot enter the registry directory %s: %s; working in /\n", REGISTRY_DIR,
                 registry_refusal.text());
    choose_mib_dir();
    if (argc > 1) take_mib_dir_option(argc, argv);
    require_callbacks();
    signal(SIGHUP, SIG_IGN);

    if (!foreground && fork_daemon() != 0) exit(0);

    main_pid = getpid();
    if (!load_mib_version_file()) agentlog(stderr, "get_mib_vers call failed.\n");
    agent = const_cast<char *>(name_after_last_slash(argc > 0 ? argv[0] : nullptr));
    fout = stderr;
    umask(027);
    agent_mbox = main_pid;
    register_mailbox(main_pid);

    // A start that failed is not reported as success: a service manager sees
    // status 1 (the launching process of a daemon has ended with 0 already).
    if (init_agent(argc, argv) != 0) do_cleanup(1);
    if (int error = install_signal_handlers(); error != 0) {
        agentlog(stderr, "%s: Error on sigaction call, error %d  (PEER3000)\n", agent, error);
        do_cleanup(1);
    }
    arm_poll_alarm(poll_time);
    PeerLink &link = peer_link();
    link.try_connect();
    poll_loop(link);
}

}  // namespace tav
