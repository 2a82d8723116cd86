// Printable, one-line form of texts that come from agents or files.
#pragma once

#include <string>
#include <string_view>

namespace tavpeer {

// Keeps printable ASCII; writes \n, \t, \\, \" and \xHH for everything else,
// so that one decoded message or value always stays on one line.
std::string escape(std::string_view text);

}  // namespace tavpeer
