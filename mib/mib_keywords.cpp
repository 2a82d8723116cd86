// MIB syntax, access and status keywords and their codes.
#include "mib/mib_keywords.h"

#include <strings.h>

#include <array>
#include <span>

namespace {

// Translates MIB keywords into small integer codes and, for datatypes and accesses, codes back
// into upper-case text. Each exported function hands one constant table to code_of or text_of, so
// both directions depend on the same entry order, and moving an entry changes its code. Returned
// texts are string literals that the caller must not free.
constexpr const char *kUnknownText = "UNKNOWN";

// Position in a table is the code minus one; code 0 is "any other keyword".
struct Keyword {
    const char *keyword;
    const char *text;
};

constexpr std::array<Keyword, 11> kDatatypes{{
    {"Aggregate", "AGGREGATE"},
    {"Counter", "COUNTER"},
    {"DisplayString", "DISPLAYSTRING"},
    {"Gauge", "GAUGE"},
    {"INTEGER", "INTEGER"},
    {"IpAddress", "IPADDRESS"},
    {"NetworkAddress", "NETWORKADDRESS"},
    {"ObjectID", "OBJECTID"},
    {"OctetString", "OCTETSTRING"},
    {"PhysAddress", "PHYSADDRESS"},
    {"TimeTicks", "TIMETICKS"},
}};

constexpr std::array<Keyword, 3> kAccesses{{
    {"not-accessible", "NOT-ACCESSIBLE"},
    {"read-only", "READ-ONLY"},
    {"read-write", "READ-WRITE"},
}};

// Statuses are translated from keyword to code only, so they carry no text; text_of on this table
// would give a null pointer for codes 1 to 3.
constexpr std::array<Keyword, 3> kStatuses{{
    {"deprecated", nullptr},
    {"mandatory", nullptr},
    {"optional", nullptr},
}};

int code_of(std::span<const Keyword> table, const char *keyword) {
    for (size_t i = 0; i < table.size(); ++i) {
        if (strcasecmp(keyword, table[i].keyword) == 0) return static_cast<int>(i) + 1;
    }
    return 0;
}

const char *text_of(std::span<const Keyword> table, int code) {
    // Taken as unsigned, so negative codes are outside the table too.
    auto position = static_cast<unsigned>(code) - 1u;
    // Code 0 wraps to 4294967295 and fails this bound; code 2 in kAccesses reads position 1,
    // "READ-ONLY".
    return position < table.size() ? table[position].text : kUnknownText;
}

}  // namespace

namespace tav {

int mib_datatype_code(const char *keyword) { return code_of(kDatatypes, keyword); }
int mib_access_code(const char *keyword) { return code_of(kAccesses, keyword); }
int mib_status_code(const char *keyword) { return code_of(kStatuses, keyword); }

const char *mib_datatype_text(int code) { return text_of(kDatatypes, code); }
const char *mib_access_text(int code) { return text_of(kAccesses, code); }

}  // namespace tav
