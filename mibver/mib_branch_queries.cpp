// Queries on the loaded MIB version database, and whether an OID lies in a
// branch of the installed package.
#include "mibver/mib_version_db.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "mib/oid.h"
#include "tavcommon.h"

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

namespace tav {

bool has_mib_branch(int32_t branch) { return position_of(branch).has_value(); }

std::optional<int32_t> mib_major_revision(int32_t branch) {
    auto position = position_of(branch);
    if (!position) return std::nullopt;
    return mibmajarray[*position];
}

std::optional<int32_t> mib_minor_revision(int32_t branch) {
    auto position = position_of(branch);
    if (!position) return std::nullopt;
    return mibminarray[*position];
}

std::optional<int32_t> mib_condition(int32_t branch) {
    auto position = position_of(branch);
    if (!position) return std::nullopt;
    return kConditions[*position];
}

std::optional<int32_t> smallest_mib_branch() {
    auto list = branches();
    if (list.empty()) return std::nullopt;
    return *std::min_element(list.begin(), list.end());
}

std::optional<int32_t> largest_mib_branch() {
    auto list = branches();
    if (list.empty()) return std::nullopt;
    return *std::max_element(list.begin(), list.end());
}

std::optional<int32_t> next_mib_branch(int32_t branch) {
    std::optional<int32_t> next;
    for (int32_t candidate : branches()) {
        if (candidate > branch && (!next || candidate < *next)) next = candidate;
    }
    return next;
}

bool oid_in_current_package(const zynoid &oid) {
    if (oid.subids == nullptr || oid.length <= kPackageBranchPosition) return false;
    return position_of(static_cast<int32_t>(oid.subids[kPackageBranchPosition])).has_value();
}

bool dotted_in_current_package(const char *dotted) {
    zynoid *oid = oid_from_dotted(dotted);
    bool inside = oid != nullptr && oid_in_current_package(*oid);
    delete_oid(oid);
    return inside;
}

}  // namespace tav
