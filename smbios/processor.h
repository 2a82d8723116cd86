// The processor inventory: the operations behind the processor functions of
// the C interface.
#pragma once

#include <cstdint>
#include <optional>

#include "smbios/record.h"
#include "tavcommon.h"

namespace tav::smbios {

// Fills gCpu_tbl, gFpu_tbl and gCache_tbl from the processor structures and
// the caches they name; false without a table or processor structures.
bool parse_processors();
// The maker's processor structure that names the processor of this handle;
// none without a table.
std::optional<Record> oem_processor_record(uint16_t handle);
// A cache entry from a cache structure; one that is not there reads as zeros.
void parse_cache(const std::optional<Record> &cache, SmbCacheEntry &entry, uint64_t cpu_index);
// The name of a processor family (its low 8 bits) in SmbProcTable, first
// matching row; "Other" for none.
const char *processor_family_name(int family);

}  // namespace tav::smbios
