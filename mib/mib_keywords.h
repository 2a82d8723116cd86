// MIB syntax, access and status keywords and their codes: the lookups behind
// the keyword functions of the C interface. A keyword's code is its position
// in its table from 1 (letters in any case); 0 is any other keyword.
#pragma once

namespace tav {

int mib_datatype_code(const char *keyword);
int mib_access_code(const char *keyword);
int mib_status_code(const char *keyword);

// The upper-case text of a code, "UNKNOWN" for one outside the table.
const char *mib_datatype_text(int code);
const char *mib_access_text(int code);

}  // namespace tav
