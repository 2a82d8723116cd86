// The MIB version database: the loading of the MIB version file into the
// exported arrays and the queries on them, behind the MIB revision functions
// of the C interface and for the agent frame's start.
#pragma once

#include <cstdint>
#include <optional>

#include "tavcommon.h"

namespace tav {

// Positions of each of the three arrays while a database is loaded: at most 31
// entries and the 0 branch that ends them.
inline constexpr int32_t kMibVersionPositions = 32;

// Loads "tavobjects.mibver" from the directory mibconffilename names, in
// place of any database loaded before; each line it cannot read is logged
// and passed over. False, with no database, when the arrays or the file's
// name cannot be made, or the file cannot be opened.
bool load_mib_version_file();

// The queries, on the branches up to the first 0 of the loaded arrays; none
// for a branch that is not listed or when no database is loaded.
bool has_mib_branch(int32_t branch);
std::optional<int32_t> mib_major_revision(int32_t branch);
std::optional<int32_t> mib_minor_revision(int32_t branch);
std::optional<int32_t> mib_condition(int32_t branch);
std::optional<int32_t> smallest_mib_branch();
std::optional<int32_t> largest_mib_branch();
// The smallest listed branch above branch.
std::optional<int32_t> next_mib_branch(int32_t branch);

// Whether the sub-identifier below 1.3.6.1.4.1.9047 is a listed branch; false
// for a record too short to have one or without its array.
bool oid_in_current_package(const zynoid &oid);
// The same for a dotted text (tav::oid_from_dotted); false without memory.
bool dotted_in_current_package(const char *dotted);

}  // namespace tav
