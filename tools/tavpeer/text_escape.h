// Printable, one-line form of texts that come from agents or files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavpeer {

// Keeps printable ASCII; writes \n, \t, \\, \" and \xHH for everything else,
// so that one decoded message or value always stays on one line.
std::string escape(std::string_view text);

// An instance index as the suffix of a name shows it, without the first dot: 3.-1.
std::string dotted(const std::vector<int32_t> &index);

}  // namespace tavpeer
