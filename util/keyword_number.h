// The number that follows a keyword in a text such as an SMBIOS designation
// ("CPU SLOT 2", "PROC 1 DIMM 3").
#pragma once

#include <optional>

namespace tav {

// The text's first 255 characters are cut into words at blanks and tabs; the
// word after the first one equal to keyword (compare_ignoring_case) gives the
// number: its first run of digits, held at INT_MAX. None when there is no
// such word or it holds no digit.
std::optional<int> number_after_keyword(const char *text, const char *keyword);

}  // namespace tav
