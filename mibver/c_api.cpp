// The C interface of the MIB revision database: its exported arrays, and
// its functions, each handing its arguments to the functions of mibver/.
#include <cstdint>
#include <optional>

#include "mibver/mib_version_db.h"
#include "tavcommon.h"
#include "util/null_argument.h"

namespace {

int or_none(std::optional<int32_t> value) { return value.value_or(-1); }

}  // namespace

extern "C" {

// The MIB configuration directory. The agent frame changes it by its
// fallback rule and -c; it stands here, next to its one reader, so that the
// MIB version file can be loaded by any program linking the library.
char *mibconffilename = const_cast<char *>("/opt/tarvos/bedrock/etc");

char mibversfilename[256];
int32_t *mibnumarray;
int32_t *mibmajarray;
int32_t *mibminarray;
int32_t malloc_mibvers;
int32_t max_mibvers;

int get_mib_vers(void) noexcept { return tav::load_mib_version_file() ? 0 : -1; }

int get_mib_branch(int branch) noexcept { return tav::has_mib_branch(branch) ? branch : -1; }

int get_mib_major_revision(int branch) noexcept { return or_none(tav::mib_major_revision(branch)); }

int get_mib_minor_revision(int branch) noexcept { return or_none(tav::mib_minor_revision(branch)); }

int get_mib_condition(int branch) noexcept { return or_none(tav::mib_condition(branch)); }

int get_smallest_mib_branch(void) noexcept { return or_none(tav::smallest_mib_branch()); }

int get_largest_mib_branch(void) noexcept { return or_none(tav::largest_mib_branch()); }

int get_next_mib_branch(int branch) noexcept { return or_none(tav::next_mib_branch(branch)); }

int is_oid_in_current_package(struct zynoid *oid) noexcept {
    if (tav::null_argument(oid)) return 0;
    return tav::oid_in_current_package(*oid) ? 1 : 0;
}

int is_dot_in_current_package(const char *dotted) noexcept {
    if (tav::null_argument(dotted)) return 0;
    return tav::dotted_in_current_package(dotted) ? 1 : 0;
}

}  // extern "C"
