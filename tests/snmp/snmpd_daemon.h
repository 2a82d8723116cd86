// snmpd started by a test on 127.0.0.1:161 of the test's own network
// namespace (the test runs with the sandbox's --net), serving the test's
// configuration; the same file is what the community search reads.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "snmpd_conf_fixture.h"
#include "tavcommon.h"

// snmpd with a configuration of its own, in the foreground and logging to its
// standard output; it says its version once its ports are open, so the test
// can ask it right after the start returns.
class SnmpdTest : public SnmpdConfTest {
protected:
    void start_snmpd(const std::string &conf) {
        write_conf(conf);
        snmpd_.emplace(std::vector<std::string>{"/usr/sbin/snmpd", "-f", "-C", "-c", conf_dir() / "snmpd.conf", "-Lo"},
                       tavtest::ChildOptions{.out = tavtest::Output::pipe,
                                             .err = tavtest::Output::merge,
                                             .env = {"SNMP_PERSISTENT_DIR=" + (conf_dir() / "persistent"), "MIBS="}});
        ASSERT_NE(snmpd_->wait_line("NET-SNMP version", 20000), "") << snmpd_->output();
    }

    void open_session(const char *peer = "127.0.0.1") {
        init_snmp_appname("tavtest");
        ASSERT_EQ(init_snmp_connection(peer), 0);
    }

    void TearDown() override {
        cleanup_snmp_connection();
        if (snmpd_) {
            EXPECT_EQ(snmpd_->stop(), 0) << snmpd_->output();  // a clean end on SIGTERM
        }
    }

private:
    std::optional<tavtest::Child> snmpd_;
};
