// Registry records for the targets that read registry files, built by the
// tests' record builder (tests/support/registry_record.h). Kept apart from
// the targets that include Net-SNMP's agent headers, which must not meet
// tavcommon.h.
#pragma once

#include <cstdint>
#include <string>

namespace fuzzfiles {

// The bytes of a registry file for the object `name` ("agent/object"),
// owned by `mailbox`: the object with an item of every type (one read-only,
// one disabled, an OID item holding "enterprises" text and one whose text is
// no OID).
std::string registry_record(const std::string &name, int64_t mailbox);

// A registry directory in the scratch directory, made on first use: records
// of two agents (those of agentA owned by `mailbox`) and an empty directory
// agentF for a file of the caller's.
const std::string &registry_dir(int64_t mailbox);

// Writes the whole file; false when it cannot.
bool write_file(const std::string &path, const std::string &bytes);

}  // namespace fuzzfiles
