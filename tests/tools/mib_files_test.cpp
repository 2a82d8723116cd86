// The files that describe the registry to managers: TAV-REGISTRY-MIB as
// libsmi's strictest checker reads it, and the Prometheus module as Debian's
// exporter generator makes it from the input shipped beside it.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

using tavtest::read_file;
using tavtest::run;

const std::string kMib = std::string(TAV_MIB_DIR) + "/TAV-REGISTRY-MIB.txt";

// At level 6 with the IETF modules the MIB imports from: one warning, the
// deliberate one: the module's node is written from the root (iso(1) org(3)
// ...) so that Net-SNMP places it without those modules.
TEST(MibFiles, SmilintFindsOnlyTheDeliberateImplicitNode) {
    auto lint = run({"smilint", "-l", "6", kMib});
    std::string report = lint.out + lint.err;
    if (report.find("failed to locate MIB module") != std::string::npos)
        GTEST_SKIP() << "smilint finds no IETF modules (SNMPv2-SMI, SNMPv2-TC, SNMPv2-CONF) where its "
                        "configuration looks (Debian: the non-free snmp-mibs-downloader; or SMIPATH): "
                     << report;
    std::size_t lines = 0;
    for (char c : report) lines += c == '\n';
    EXPECT_EQ(lines, 1u) << report;
    EXPECT_NE(report.find("warning: implicit node definition"), std::string::npos) << report;
}

TEST(MibFiles, TheGeneratorGivesTheShippedPrometheusModule) {
    const std::string work = "/tmp/generator";
    ASSERT_EQ(run({"mkdir", "-p", work}).status, 0);
    tavtest::write_file(work + "/generator.yml", read_file(std::string(TAV_PROMETHEUS_DIR) + "/generator.yml"));
    auto generated = run({"env", "MIBDIRS=" TAV_MIB_DIR, "sh", "-c",
                          "cd " + work + " && prometheus-snmp-generator --fail-on-parse-errors generate -o snmp.yml"});
    ASSERT_EQ(generated.status, 0) << generated.out << generated.err;
    EXPECT_EQ(read_file(work + "/snmp.yml"), read_file(std::string(TAV_PROMETHEUS_DIR) + "/snmp.yml"))
        << "regenerate tools/tavpeer/prometheus/snmp.yml from generator.yml";
}

}  // namespace
