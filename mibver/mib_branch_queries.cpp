// Queries on the loaded MIB version database, and whether an OID lies in a
// branch of the installed package.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "mib/oid.h"
#include "mibver/mib_version_db.h"
#include "tavcommon.h"
#include "util/null_argument.h"

namespace {

// Condition by list position: every position a loaded list can have is 1.
constexpr std::array<int, 33> kConditions = [] {
    std::array<int, 33> table{};
    for (size_t i = 0; i < 32; ++i) table[i] = 1;
    return table;
}();

constexpr int kPackageBranchPosition = 7;  // first sub-identifier below 1.3.6.1.4.1.9047

// The branches up to the first 0; empty when no database is loaded. Never
// reaches past the allocated positions, whatever the arrays hold.
std::span<const int32_t> branches() {
    if (mibnumarray == nullptr || mibmajarray == nullptr || mibminarray == nullptr || malloc_mibvers <= 0) return {};
    size_t limit = static_cast<size_t>(std::min(malloc_mibvers, tav::kMibVersionPositions));
    size_t n = 0;
    while (n < limit && mibnumarray[n] != 0) ++n;
    return {mibnumarray, n};
}

std::optional<size_t> position_of(int32_t branch) {
    auto list = branches();
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i] == branch) return i;
    }
    return std::nullopt;
}

}  // namespace

extern "C" {

int get_mib_branch(int branch) noexcept { return position_of(branch) ? branch : -1; }

int get_mib_major_revision(int branch) noexcept {
    auto position = position_of(branch);
    return position ? mibmajarray[*position] : -1;
}

int get_mib_minor_revision(int branch) noexcept {
    auto position = position_of(branch);
    return position ? mibminarray[*position] : -1;
}

int get_mib_condition(int branch) noexcept {
    auto position = position_of(branch);
    return position ? kConditions[*position] : -1;
}

int get_smallest_mib_branch(void) noexcept {
    auto list = branches();
    if (list.empty()) return -1;
    return *std::min_element(list.begin(), list.end());
}

int get_largest_mib_branch(void) noexcept {
    auto list = branches();
    if (list.empty()) return -1;
    return *std::max_element(list.begin(), list.end());
}

int get_next_mib_branch(int branch) noexcept {
    std::optional<int32_t> next;
    for (int32_t candidate : branches()) {
        if (candidate > branch && (!next || candidate < *next)) next = candidate;
    }
    return next.value_or(-1);
}

int is_oid_in_current_package(struct zynoid *oid) noexcept {
    if (tav::null_argument(oid) || oid->subids == nullptr || oid->length <= kPackageBranchPosition) return 0;
    return position_of(static_cast<int32_t>(oid->subids[kPackageBranchPosition])) ? 1 : 0;
}

int is_dot_in_current_package(const char *dotted) noexcept {
    if (tav::null_argument(dotted)) return 0;
    zynoid *oid = tav::oid_from_dotted(dotted);
    int inside = is_oid_in_current_package(oid);
    tav::delete_oid(oid);
    return inside;
}

}  // extern "C"
