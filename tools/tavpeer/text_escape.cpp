/*
 * Escapes text byte by byte and joins index numbers with dots, for output that has to stay on one
 * line.
 */
#include "text_escape.h"

#include <cstdio>

namespace tavpeer {

std::string escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Unsigned, so that a byte such as 0xe9 prints as \xe9; as a negative char it would widen to
    // ffffffe9 and be cut.
    for (unsigned char c : text) {
        switch (c) {
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            default:
                if (c >= 0x20 && c < 0x7f) {
                    out += static_cast<char>(c);
                } else {
                    // Backslash, x, two digits and the terminating zero.
                    char hex[5];
                    std::snprintf(hex, sizeof hex, "\\x%02x", c);
                    out += hex;
                }
        }
    }
    return out;
}

std::string dotted(const std::vector<int32_t> &index) {
    std::string out;
    for (int32_t v : index) {
        if (!out.empty()) out += '.';
        out += std::to_string(v);
    }
    return out;
}

}  // namespace tavpeer
