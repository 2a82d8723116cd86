// A private snmpd configuration for one test process: SNMPCONFPATH points at a
// fresh directory, and HOME and the persistent directory of the configuration
// reader at empty ones, so that the reader sees only what the test writes.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "test_support.h"

class SnmpdConfTest : public ::testing::Test {
protected:
    SnmpdConfTest() {
        setenv("SNMPCONFPATH", conf_.path().c_str(), 1);
        setenv("HOME", home_.path().c_str(), 1);
        setenv("SNMP_PERSISTENT_DIR", persistent_.path().c_str(), 1);
        unsetenv("SNMP_PERSISTENT_FILE");
    }

public:
    // Writes snmpd.conf (or another file of the configuration directory).
    void write_conf(const std::string &text, const std::string &name = "snmpd.conf") {
        tavtest::write_file(conf_ / name, text);
    }

protected:
    const tavtest::TempDir &conf_dir() const { return conf_; }

private:
    tavtest::TempDir conf_, home_, persistent_;
};
