// snmpd started by a test on 127.0.0.1:161 of the test's own network
// namespace (the test runs with the sandbox's --net), serving the test's
// configuration; the same file is what the community search reads.
#pragma once

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "snmpd_conf_fixture.h"
#include "tavcommon.h"

// snmpd with a configuration of its own; it daemonises only once its port is
// open, so the test can ask it right after the start returns.
class SnmpdTest : public SnmpdConfTest {
protected:
    void start_snmpd(const std::string &conf) {
        write_conf(conf);
        std::string pid_file = conf_dir() / "snmpd.pid";
        tavtest::Result started = tavtest::run(
            {"/usr/sbin/snmpd", "-C", "-c", conf_dir() / "snmpd.conf", "-p", pid_file, "-Lf", conf_dir() / "snmpd.log"},
            20000, {"SNMP_PERSISTENT_DIR=" + (conf_dir() / "persistent"), "MIBS="});
        ASSERT_EQ(started.status, 0) << started.err << tavtest::read_file(conf_dir() / "snmpd.log");
        // The daemon writes its pid file after the launching process has exited.
        for (int i = 0; i < 500 && snmpd_pid_ <= 0; ++i) {
            snmpd_pid_ = std::atoi(tavtest::read_file(pid_file).c_str());
            if (snmpd_pid_ <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_GT(snmpd_pid_, 0);
    }

    void open_session(const char *peer = "127.0.0.1") {
        init_snmp_appname("tavtest");
        ASSERT_EQ(init_snmp_connection(peer), 0);
    }

    void TearDown() override {
        cleanup_snmp_connection();
        if (snmpd_pid_ > 0) kill(snmpd_pid_, SIGTERM);
    }

private:
    pid_t snmpd_pid_ = 0;
};
