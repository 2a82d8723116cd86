// The words of an snmpd configuration line as snmpd's own handlers take them
// one by one with Net-SNMP's copy_nword: so that the library reads a
// community, a source or a name exactly as snmpd does.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace tav {

// Stores up to out.size() words of line and returns how many it stored. A
// word ends at white space; one that starts with a double or single quote
// runs to the matching quote instead (it may hold blanks, and may be empty);
// inside and outside quotes a backslash takes the next character as it is. A
// '#' where a word would start ends the line.
std::size_t read_words(std::string_view line, std::span<std::string> out);

}  // namespace tav
