// The SNMP session and the single-variable gets against a real snmpd that
// each test starts on the loopback interface of its own network namespace,
// and against a small responder that answers with crafted messages.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include "snmpd_daemon.h"
#include "tavcommon.h"

namespace {

constexpr int32_t kUntouched = 12345;
constexpr const char *kSysDescr = "1.3.6.1.2.1.1.1.0";     // OCTET STRING "0123456789"
constexpr const char *kSysUpTime = "1.3.6.1.2.1.1.3.0";    // TimeTicks
constexpr const char *kSysServices = "1.3.6.1.2.1.1.7.0";  // INTEGER 72
constexpr const char *kMissing = "1.3.6.1.4.1.9047.99.0";

std::string sysconf(const std::string &community) {
    return "agentaddress udp:127.0.0.1:161\nrocommunity " + community +
           " 127.0.0.1\nsysDescr 0123456789\nsysServices 72\n";
}

// A dotted OID text of count sub-identifiers.
std::string oid_of_length(int count) {
    std::string text = "1.3.6.1.4.1.9047";
    for (int i = 8; i <= count; ++i) text += ".1";
    return text;
}

TEST_F(SnmpdTest, IntegerAndTimeTicks) {
    ASSERT_NO_FATAL_FAILURE(start_snmpd(sysconf("public")));
    ASSERT_NO_FATAL_FAILURE(open_session());
    int64_t value = -1;
    int32_t error = kUntouched;
    EXPECT_EQ(get_one_snmp_integer_from_api(kSysServices, &value, &error), 0);
    EXPECT_EQ(value, 72);
    EXPECT_EQ(error, 0);
    value = -1;
    EXPECT_EQ(get_one_snmp_integer_from_api(kSysUpTime, &value, &error), 0);
    EXPECT_GE(value, 0);
    EXPECT_LT(value, 100 * 60);  // hundredths of a second since a start moments ago
}

TEST_F(SnmpdTest, StringCopiesUpToTheCapacityWithoutTerminator) {
    ASSERT_NO_FATAL_FAILURE(start_snmpd(sysconf("public")));
    ASSERT_NO_FATAL_FAILURE(open_session());
    struct {
        int32_t capacity, count;
    } cases[] = {{64, 10}, {11, 10}, {10, 10}, {4, 4}, {1, 1}, {0, 0}};
    for (auto c : cases) {
        SCOPED_TRACE(c.capacity);
        char buffer[80];
        std::memset(buffer, 'X', sizeof buffer);
        int32_t length = c.capacity, error = kUntouched;
        ASSERT_EQ(get_one_snmp_string_from_api(kSysDescr, buffer, &length, &error), 0);
        EXPECT_EQ(length, c.count);
        EXPECT_EQ(std::string(buffer, static_cast<size_t>(c.count)), std::string("0123456789", c.count));
        // Nothing after the count, not even a terminating zero.
        EXPECT_EQ(std::string(buffer + c.count, sizeof buffer - c.count), std::string(sizeof buffer - c.count, 'X'));
    }
}

TEST_F(SnmpdTest, NegativeCapacityCopiesNothing) {
    ASSERT_NO_FATAL_FAILURE(start_snmpd(sysconf("public")));
    ASSERT_NO_FATAL_FAILURE(open_session());
    char buffer[8];
    std::memset(buffer, 'X', sizeof buffer);
    int32_t length = -1, error = kUntouched;
    EXPECT_EQ(get_one_snmp_string_from_api(kSysDescr, buffer, &length, &error), -1);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, 'X'));
}

TEST_F(SnmpdTest, MissingVariableIsAnErrorStatus) {
    ASSERT_NO_FATAL_FAILURE(start_snmpd(sysconf("public")));
    ASSERT_NO_FATAL_FAILURE(open_session());
    int64_t value = 7;
    int32_t error = kUntouched;
    EXPECT_EQ(get_one_snmp_integer_from_api(kMissing, &value, &error), -3);
    EXPECT_EQ(value, 7);
    EXPECT_NE(error, kUntouched);
    char buffer[16];
    int32_t length = sizeof buffer;
    EXPECT_EQ(get_one_snmp_string_from_api(kMissing, buffer, &length, &error), -3);
    EXPECT_EQ(length, static_cast<int32_t>(sizeof buffer));
}

TEST_F(SnmpdTest, TypeMismatchEachWay) {
    ASSERT_NO_FATAL_FAILURE(start_snmpd(sysconf("public")));
    ASSERT_NO_FATAL_FAILURE(open_session());
    int64_t value = 7;
    int32_t error = kUntouched;
    EXPECT_EQ(get_one_snmp_integer_from_api(kSysDescr, &value, &error), -1);
    EXPECT_EQ(value, 7);
    char buffer[16];
    std::memset(buffer, 'X', sizeof buffer);
    int32_t length = sizeof buffer;
    EXPECT_EQ(get_one_snmp_string_from_api(kSysServices, buffer, &length, &error), -1);
    EXPECT_EQ(length, static_cast<int32_t>(sizeof buffer));
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, 'X'));
}

TEST_F(SnmpdTest, OidTextsThatCannotBeAskedFor) {
    ASSERT_NO_FATAL_FAILURE(start_snmpd(sysconf("public")));
    ASSERT_NO_FATAL_FAILURE(open_session());
    int64_t value = 0;
    int32_t error = kUntouched;
    // The OID record cannot count this many sub-identifiers: the library's
    // message with the text as its prefix.
    std::string too_many_dots(40000, '.');
    std::string err = tavtest::capture_fd(
        2, [&] { EXPECT_EQ(get_one_snmp_integer_from_api(too_many_dots.c_str(), &value, &error), -999); });
    EXPECT_EQ(err.rfind(too_many_dots + ": ", 0), 0u) << err.substr(too_many_dots.size());
    EXPECT_EQ(get_one_snmp_integer_from_api(nullptr, &value, &error), -999);
    // The request name holds 128 sub-identifiers: one more is refused, 128
    // are asked for (and the daemon has no such variable).
    EXPECT_EQ(get_one_snmp_integer_from_api(oid_of_length(129).c_str(), &value, &error), -999);
    EXPECT_EQ(error, kUntouched);
    EXPECT_EQ(get_one_snmp_integer_from_api(oid_of_length(128).c_str(), &value, &error), -3);
    EXPECT_NE(error, kUntouched);
}

TEST_F(SnmpdTest, SessionUsesTheCommunityFoundInTheConfiguration) {
    ASSERT_NO_FATAL_FAILURE(start_snmpd(sysconf("tavsecret")));  // the same snmpd.conf the search reads
    int32_t rw = 0;
    char *community = find_community_string(&rw);
    ASSERT_NE(community, nullptr);
    EXPECT_STREQ(community, "tavsecret");
    std::free(community);
    ASSERT_NO_FATAL_FAILURE(open_session());
    int64_t value = 0;
    int32_t error = 0;
    EXPECT_EQ(get_one_snmp_integer_from_api(kSysServices, &value, &error), 0);
    EXPECT_EQ(value, 72);
}

TEST_F(SnmpdTest, GetsNeedAnOpenSession) {
    ASSERT_NO_FATAL_FAILURE(start_snmpd(sysconf("public")));
    int64_t value = 0;
    int32_t error = kUntouched;
    EXPECT_EQ(get_one_snmp_integer_from_api(kSysServices, &value, &error), -999);
    ASSERT_NO_FATAL_FAILURE(open_session());
    EXPECT_EQ(get_one_snmp_integer_from_api(kSysServices, &value, &error), 0);
    cleanup_snmp_connection();
    cleanup_snmp_connection();  // closing twice is harmless
    error = kUntouched;
    char buffer[4];
    int32_t length = sizeof buffer;
    EXPECT_EQ(get_one_snmp_string_from_api(kSysDescr, buffer, &length, &error), -999);
    EXPECT_EQ(error, kUntouched);
    // The session can be opened again after it was closed, and opening it
    // while open replaces it.
    ASSERT_EQ(init_snmp_connection("127.0.0.1"), 0);
    EXPECT_EQ(get_one_snmp_string_from_api(kSysDescr, buffer, &length, &error), 0);
    ASSERT_EQ(init_snmp_connection("127.0.0.1"), 0);
    EXPECT_EQ(get_one_snmp_integer_from_api(kSysServices, &value, &error), 0);
}

using SnmpSession = SnmpdConfTest;

TEST_F(SnmpSession, ConnectionNeedsTheApplicationNameFirst) {
    write_conf("rocommunity known\n");
    int32_t rw = 0;
    std::free(find_community_string(&rw));
    int result = 0;
    std::string err = tavtest::capture_fd(2, [&] { result = init_snmp_connection("127.0.0.1"); });
    EXPECT_EQ(result, -1);
    EXPECT_NE(err.find("init_snmp_connection: init_snmp_appname () must be called first!\n"), std::string::npos) << err;
    int64_t value = 0;
    int32_t error = kUntouched;
    EXPECT_EQ(get_one_snmp_integer_from_api(kSysServices, &value, &error), -999);
}

TEST_F(SnmpSession, PeerThatCannotBeOpened) {
    init_snmp_appname("tavtest");
    int result = 0;
    std::string err = tavtest::capture_fd(2, [&] { result = init_snmp_connection("udp:127.0.0.1:notaport"); });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(err.rfind("snmpget: ", 0), 0u) << err;
}

// Nothing listens. The session keeps the library's default retries and
// time-out; the test lowers those library defaults (one try of one second)
// where the library keeps them, so the timeout path is real but quick.
TEST_F(SnmpSession, NoDaemonTimesOut) {
    netsnmp_session defaults;
    snmp_sess_init(&defaults);  // the library sets its defaults once, here
    netsnmp_ds_set_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_RETRIES, 0);
    netsnmp_ds_set_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_TIMEOUT, 1);
    init_snmp_appname("tavtest");
    ASSERT_EQ(init_snmp_connection("127.0.0.1"), 0);
    int64_t value = 5;
    int32_t error = 0;
    EXPECT_EQ(get_one_snmp_integer_from_api(kSysServices, &value, &error), -2);
    EXPECT_EQ(error, SNMPERR_TIMEOUT);
    EXPECT_EQ(value, 5);
    cleanup_snmp_connection();
}

// ---------------------------------------------------------------------------
// Responses snmpd does not give to an SNMPv1 request (exceptions, no binding,
// other value types), from a responder that answers every request with a
// message built from the request's id and name.

// One BER element.
std::string tlv(uint8_t tag, const std::string &content) {
    std::string out(1, static_cast<char>(tag));
    std::size_t n = content.size();
    if (n >= 256)
        out += {'\x82', static_cast<char>(n >> 8), static_cast<char>(n & 0xff)};
    else if (n >= 128)
        out += {'\x81', static_cast<char>(n)};
    else
        out += static_cast<char>(n);
    return out + content;
}

// Reads the element at `at`; `whole` receives it with its tag and length.
bool read_tlv(const std::string &data, std::size_t &at, std::string &content, std::string *whole = nullptr) {
    std::size_t start = at;
    if (at + 2 > data.size()) return false;
    std::size_t n = static_cast<uint8_t>(data[at + 1]);
    at += 2;
    if (n & 0x80) {
        std::size_t bytes = n & 0x7f;
        if (bytes == 0 || bytes > 2 || at + bytes > data.size()) return false;
        n = 0;
        for (std::size_t i = 0; i < bytes; ++i) n = n << 8 | static_cast<uint8_t>(data[at++]);
    }
    if (at + n > data.size()) return false;
    content = data.substr(at, n);
    at += n;
    if (whole != nullptr) *whole = data.substr(start, at - start);
    return true;
}

struct Request {
    int version = -1;      // 0 for SNMPv1, 1 for SNMPv2c
    std::string id, name;  // the request id and the first variable name, as elements
};

bool parse_request(const std::string &message, Request &request) {
    std::string body, field, pdu, varbinds, binding;
    std::size_t at = 0;
    if (!read_tlv(message, at, body)) return false;
    at = 0;
    if (!read_tlv(body, at, field) || field.size() != 1 || !read_tlv(body, at, field) || !read_tlv(body, at, pdu))
        return false;
    request.version = static_cast<uint8_t>(body[2]);
    at = 0;
    std::string ignored;
    if (!read_tlv(pdu, at, ignored, &request.id) || !read_tlv(pdu, at, field) || !read_tlv(pdu, at, field) ||
        !read_tlv(pdu, at, varbinds))
        return false;
    at = 0;
    if (!read_tlv(varbinds, at, binding)) return false;
    at = 0;
    return read_tlv(binding, at, ignored, &request.name);
}

struct Answer {
    uint8_t error_status = 0, error_index = 0;
    bool has_binding = true;
    uint8_t type = ASN_INTEGER;
    std::string value;
    bool extra_binding = false;  // a second binding after the one asked for
};

// The answer in the request's version and community.
std::string response_to(const Request &request, const Answer &answer) {
    std::string bindings = answer.has_binding ? tlv(0x30, request.name + tlv(answer.type, answer.value)) : "";
    if (answer.extra_binding) bindings += tlv(0x30, tlv(ASN_OBJECT_ID, "\x2b\x06\x01") + tlv(ASN_NULL, ""));
    std::string pdu = request.id + tlv(ASN_INTEGER, std::string(1, static_cast<char>(answer.error_status))) +
                      tlv(ASN_INTEGER, std::string(1, static_cast<char>(answer.error_index))) + tlv(0x30, bindings);
    return tlv(0x30, tlv(ASN_INTEGER, std::string(1, static_cast<char>(request.version))) +
                         tlv(ASN_OCTET_STR, "public") + tlv(0xA2, pdu));
}

class Responder {
public:
    // On 127.0.0.1 at `port`, or at a port of the system's choice.
    explicit Responder(Answer answer, uint16_t port = 0) : answer_(std::move(answer)) {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        socklen_t size = sizeof address;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &size) != 0)
            throw std::runtime_error("responder socket");
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~Responder() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    std::string peer() const { return "127.0.0.1:" + std::to_string(port_); }
    uint16_t port() const { return port_; }
    int requests() const { return requests_; }
    int last_version() const { return last_version_; }

private:
    void serve() {
        while (!stop_) {
            pollfd wait{fd_, POLLIN, 0};
            if (poll(&wait, 1, 20) <= 0) continue;
            char message[2048];
            sockaddr_in from{};
            socklen_t size = sizeof from;
            ssize_t n = recvfrom(fd_, message, sizeof message, 0, reinterpret_cast<sockaddr *>(&from), &size);
            Request request;
            if (n <= 0 || !parse_request(std::string(message, static_cast<std::size_t>(n)), request)) continue;
            ++requests_;
            last_version_ = request.version;
            std::string reply = response_to(request, answer_);
            sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr *>(&from), size);
        }
    }

    Answer answer_;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0}, last_version_{-1};
    std::thread thread_;
};

struct CraftedCase {
    const char *name;
    Answer answer;
    int integer_result;
    int64_t integer_value;  // what the integer get leaves in its value (preset 77)
    int string_result;
    int32_t string_count;      // the count after a string get with capacity 8
    std::string string_bytes;  // the 8 bytes of the buffer afterwards (preset X)
};
void PrintTo(const CraftedCase &c, std::ostream *out) { *out << c.name; }

const std::string kEight(8, 'X');

const CraftedCase kCraftedCases[] = {
    {"NoSuchObject", {0, 0, true, SNMP_NOSUCHOBJECT, ""}, -1, 77, -1, 8, kEight},
    {"NoSuchInstance", {0, 0, true, SNMP_NOSUCHINSTANCE, ""}, -1, 77, -1, 8, kEight},
    {"EndOfMibView", {0, 0, true, SNMP_ENDOFMIBVIEW, ""}, -1, 77, -1, 8, kEight},
    {"NoBinding", {0, 0, false, 0, ""}, -1, 77, -1, 8, kEight},
    {"Counter32", {0, 0, true, ASN_COUNTER, std::string("\0\xff\xff\xff\xff", 5)}, 0, 4294967295LL, -1, 8, kEight},
    {"Gauge32", {0, 0, true, ASN_GAUGE, "\x05"}, 0, 5, -1, 8, kEight},
    {"UInteger32", {0, 0, true, ASN_UINTEGER, "\x07"}, 0, 7, -1, 8, kEight},
    {"NegativeInteger", {0, 0, true, ASN_INTEGER, "\xfb"}, 0, -5, -1, 8, kEight},
    {"Counter64", {0, 0, true, ASN_COUNTER64, "\x01"}, -1, 77, -1, 8, kEight},
    {"IpAddress", {0, 0, true, ASN_IPADDRESS, std::string("\x7f\0\0\x01", 4)}, -1, 77, -1, 8, kEight},
    {"Null", {0, 0, true, ASN_NULL, ""}, -1, 77, -1, 8, kEight},
    {"StringWithZeroByte",
     {0, 0, true, ASN_OCTET_STR, std::string("ab\0cd", 5)},
     -1,
     77,
     0,
     5,
     std::string("ab\0\0\0XXX", 8)},
    {"EmptyString", {0, 0, true, ASN_OCTET_STR, ""}, -1, 77, 0, 0, kEight},
    {"ErrorStatusGenErr", {SNMP_ERR_GENERR, 1, true, ASN_NULL, ""}, -3, 77, -3, 8, kEight},
    {"ErrorStatusWithoutIndex", {SNMP_ERR_TOOBIG, 0, true, ASN_NULL, ""}, -3, 77, -3, 8, kEight},
    // Asking again without the failed binding would leave the extra one, and
    // so on for as long as the responder answers this way.
    {"ErrorStatusWithExtraBinding", {SNMP_ERR_GENERR, 1, true, ASN_NULL, "", true}, -3, 77, -3, 8, kEight},
};

// Whole configurations for the community search. In the first snmpd answers
// the community only through SNMPv2c groups.
const char *const kV2cOnlyConf =
    "com2sec local localhost public\ngroup g v2c local\nview all included .1\n"
    "access g \"\" any noauth exact all none none\n";
const char *const kBothVersionsConf =
    "com2sec local localhost public\ngroup g v1 local\ngroup g v2c local\nview all included .1\n"
    "access g \"\" any noauth exact all none none\n";
// The community line's community is taken by an earlier com2sec line whose
// groups are v2c only.
const char *const kCommunityLineThroughV2cConf =
    "com2sec s1 default c2\ngroup g v2c s1\nview all included .1\naccess g \"\" any noauth exact all none none\n"
    "rocommunity c2 localhost\n";

// Runs the community search over conf; an empty conf leaves it unread.
void search(SnmpdConfTest &test, const char *conf) {
    if (conf[0] == '\0') return;
    test.write_conf(conf);
    int32_t rw = 0;
    std::free(find_community_string(&rw));
}

// Each crafted response once through an SNMPv1 session and once through an
// SNMPv2c one: an SNMPv2c session gets the exceptions as the real answers for
// a missing variable, and judges them the same way.
class CraftedResponse : public SnmpdConfTest, public ::testing::WithParamInterface<std::tuple<CraftedCase, int>> {
protected:
    void TearDown() override { cleanup_snmp_connection(); }
};

TEST_P(CraftedResponse, IsJudgedByBothGets) {
    const auto &[c, version] = GetParam();
    search(*this, version == SNMP_VERSION_2c ? kV2cOnlyConf : "");
    Responder responder(c.answer);
    init_snmp_appname("tavtest");
    ASSERT_EQ(init_snmp_connection(responder.peer().c_str()), 0);

    int64_t value = 77;
    int32_t error = kUntouched;
    EXPECT_EQ(get_one_snmp_integer_from_api(kSysServices, &value, &error), c.integer_result);
    EXPECT_EQ(value, c.integer_value);
    EXPECT_NE(error, kUntouched);

    char buffer[8];
    std::memset(buffer, 'X', sizeof buffer);
    int32_t length = sizeof buffer;
    EXPECT_EQ(get_one_snmp_string_from_api(kSysDescr, buffer, &length, &error), c.string_result);
    EXPECT_EQ(length, c.string_count);
    EXPECT_EQ(std::string(buffer, sizeof buffer), c.string_bytes);
    EXPECT_EQ(responder.requests(), 2);  // one request for each get, whatever the answer
    EXPECT_EQ(responder.last_version(), version);
}

INSTANTIATE_TEST_SUITE_P(Responses, CraftedResponse,
                         ::testing::Combine(::testing::ValuesIn(kCraftedCases),
                                            ::testing::Values(SNMP_VERSION_1, SNMP_VERSION_2c)),
                         [](const auto &case_info) {
                             return std::string(std::get<0>(case_info.param).name) +
                                    (std::get<1>(case_info.param) == SNMP_VERSION_1 ? "_V1" : "_V2c");
                         });

// The session speaks SNMPv1 unless snmpd answers the community found only
// through SNMPv2c.
struct VersionCase {
    const char *name, *conf;
    int version;
};
void PrintTo(const VersionCase &c, std::ostream *out) { *out << c.name; }

const VersionCase kVersionCases[] = {
    {"NoCommunityFound", "", SNMP_VERSION_1},
    {"CommunityLine", "rocommunity public\n", SNMP_VERSION_1},
    {"V2cGroupsOnly", kV2cOnlyConf, SNMP_VERSION_2c},
    {"BothVersions", kBothVersionsConf, SNMP_VERSION_1},
    {"CommunityLineThroughV2c", kCommunityLineThroughV2cConf, SNMP_VERSION_2c},
};

class SessionVersion : public SnmpdConfTest, public ::testing::WithParamInterface<VersionCase> {
protected:
    void TearDown() override { cleanup_snmp_connection(); }
};

TEST_P(SessionVersion, FollowsWhatSnmpdAnswers) {
    search(*this, GetParam().conf);
    Responder responder(Answer{0, 0, true, ASN_INTEGER, "\x05"});
    init_snmp_appname("tavtest");
    ASSERT_EQ(init_snmp_connection(responder.peer().c_str()), 0);
    int64_t value = 0;
    int32_t error = 0;
    EXPECT_EQ(get_one_snmp_integer_from_api(kSysServices, &value, &error), 0);
    EXPECT_EQ(responder.last_version(), GetParam().version);
}

INSTANTIATE_TEST_SUITE_P(Configurations, SessionVersion, ::testing::ValuesIn(kVersionCases),
                         [](const auto &case_info) { return std::string(case_info.param.name); });

// The session goes to the local snmpd where its agentaddress lines make it
// listen: to the first entry reached over IPv4 loopback, when the caller names
// the local snmpd at Net-SNMP's default place. A responder stands at the place
// each case expects; PORT in the lines is its port.
struct PlaceCase {
    const char *name, *lines;
    const char *peer;    // what the agent passes
    bool responder_161;  // the responder at 161 instead of a port of its own
};
void PrintTo(const PlaceCase &c, std::ostream *out) { *out << c.name; }

const PlaceCase kPlaceCases[] = {
    {"PortOnly", "agentaddress PORT\n", "localhost", false},
    {"UdpPort_NullPeer", "agentaddress udp:PORT\n", nullptr, false},
    {"Wildcard", "agentAddress 0.0.0.0:PORT\n", "127.0.0.1", false},
    {"HostName_UdpPeer", "agentaddress UDP:localhost:PORT\n", "udp:localhost", false},
    {"Brackets", "agentaddress udp:[127.0.0.1]:PORT\n", "udp:127.0.0.1", false},
    {"OtherTransportsAndHostsPassedOver",
     "agentaddress udp6:[::1]:161,unix:/run/snmpd.sock,/run/other.sock,[::1]:162,192.0.2.1:161,127.0.0.1:PORT\n",
     "localhost", false},
    {"LinesAppend_EmptyHost", "agentaddress udp6:[::1]:161\nagentaddress :PORT\n", "localhost", false},
    // Where the configuration names no such place, or the caller names one of
    // its own, the session goes where it always did.
    {"NoList", "rocommunity public\n", "localhost", true},
    {"NoLocalEntry", "agentaddress udp6:[::1]:161,tcp6:[::1]:161\n", "localhost", true},
    {"NoneStopsTheList", "agentaddress [::1]:161,none,PORT\n", "localhost", true},
    {"PeerWithPort", "agentaddress udp:1\n", "127.0.0.1:161", true},
};

class ListeningPlace : public SnmpdConfTest, public ::testing::WithParamInterface<PlaceCase> {
protected:
    void TearDown() override { cleanup_snmp_connection(); }
};

TEST_P(ListeningPlace, GetsGoWhereSnmpdListens) {
    const PlaceCase &c = GetParam();
    Responder responder(Answer{0, 0, true, ASN_INTEGER, "\x05"}, c.responder_161 ? 161 : 0);
    std::string lines = c.lines;
    for (std::size_t at; (at = lines.find("PORT")) != std::string::npos;)
        lines.replace(at, 4, std::to_string(responder.port()));
    search(*this, lines.c_str());
    init_snmp_appname("tavtest");
    ASSERT_EQ(init_snmp_connection(c.peer), 0);
    int64_t value = 0;
    int32_t error = 0;
    EXPECT_EQ(get_one_snmp_integer_from_api(kSysServices, &value, &error), 0) << error;
    EXPECT_EQ(responder.requests(), 1);
}

INSTANTIATE_TEST_SUITE_P(Configurations, ListeningPlace, ::testing::ValuesIn(kPlaceCases),
                         [](const auto &case_info) { return std::string(case_info.param.name); });

}  // namespace
