// Feeds arbitrary text, as callers pass it, to the OID, index and keyword
// helpers, and checks each answer against the rule it follows, written out
// here a second time: dotted text to an OID and back, with and without the
// enterprises prefix; instance names to base name, index and dotted suffix
// and back; index and OID ordering; the MIB keywords and their texts; octet
// strings; wildcard patterns. Every result text is written into room of
// exactly the size the caller must give, so that a byte written past it is
// caught.
//
// Input: texts separated by zero bytes (at most eight). Each text goes
// through every helper; each pair of neighbours is also compared as two OIDs
// and two indexes, and matched as text and pattern.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "index_model.h"
#include "tavcommon.h"

namespace {

constexpr size_t kMaxTexts = 8;
constexpr int kMaxTextValues = 80;              // cvt_int_array_to_str writes no more
constexpr size_t kRoomPerValue = 12;            // ".%d" of a signed 32-bit value
constexpr size_t kBaseNameRoom = REG_NAME_LEN;  // get_index_name's buffer: a registry name's room
constexpr size_t kMatchedByModel = 200;         // longer texts and patterns are only matched

void check(bool ok, const char *what) {
    if (ok) return;
    fprintf(stderr, "mib_text: %s\n", what);
    abort();
}

// Room of exactly size bytes, so that the sanitizer sees a write past it.
struct Room {
    explicit Room(size_t size) : size(size), bytes(new char[size]) { memset(bytes.get(), 'Z', size); }
    size_t size;
    std::unique_ptr<char[]> bytes;
    char *get() { return bytes.get(); }
    bool terminated() const { return memchr(bytes.get(), '\0', size) != nullptr; }
};

std::string dotted(const std::vector<uint32_t> &subids) {
    std::string out;
    for (size_t i = 0; i < subids.size(); ++i)
        out += (i > 0 ? "." : "") + std::to_string(static_cast<int32_t>(subids[i]));
    return out;
}

// The sub-identifiers of dotted text: one more than it has dots, each the
// decimal number its piece starts with, enterprises standing for 1.3.6.1.4.1.
std::vector<uint32_t> model_oid(const std::string &text) {
    std::string work = text;
    if (text.size() >= 11 && strncasecmp(text.c_str(), "enterprises", 11) == 0) work = "1.3.6.1.4.1" + text.substr(11);
    std::vector<uint32_t> subids;
    size_t start = 0;
    for (;;) {
        size_t dot = work.find('.', start);
        subids.push_back(indexmodel::low_bits(work.substr(start, dot - start)));
        if (dot == std::string::npos) return subids;
        start = dot + 1;
    }
}

std::string model_index_text(const std::vector<int32_t> &values) {
    std::string out;
    for (size_t i = 0; i < values.size() && i < kMaxTextValues; ++i) out += "." + std::to_string(values[i]);
    return out;
}

// convert_intoid_to_str's text and result for room of size bytes.
int model_oid_text(const std::vector<uint32_t> &words, int size, std::string *text) {
    text->clear();
    for (size_t i = 0; i < words.size(); ++i) {
        std::string number = std::to_string(static_cast<int32_t>(words[i]));
        if (text->size() + number.size() + 1 >= static_cast<size_t>(size)) return -1;
        *text += (i > 0 ? "." : "") + number;
    }
    if (text->starts_with("1.3.6.1.4.1.")) text->replace(0, 12, "enterprises.");
    return 0;
}

// '*' any run, '?' one character, anything else itself; by the table of
// which text suffixes each pattern suffix matches.
bool model_match(const std::string &text, const std::string &pattern) {
    size_t n = text.size(), m = pattern.size();
    std::vector<std::vector<char>> matches(m + 1, std::vector<char>(n + 1, 0));
    matches[m][n] = 1;
    for (size_t j = m; j-- > 0;) {
        for (size_t i = n + 1; i-- > 0;) {
            char p = pattern[j];
            if (p == '*')
                matches[j][i] = matches[j + 1][i] || (i < n && matches[j][i + 1]);
            else
                matches[j][i] = i < n && (p == '?' || p == text[i]) && matches[j + 1][i + 1];
        }
    }
    return matches[0][0] != 0;
}

std::vector<uint32_t> subids_of(const zynoid *oid) {
    return std::vector<uint32_t>(oid->subids, oid->subids + oid->length);
}

// An OID's dotted text, in room for 12 characters a sub-identifier.
std::string dot_text(const zynoid *oid) {
    Room room(static_cast<size_t>(oid->length) * kRoomPerValue + 1);
    zyn_make_dot_from_oid(oid, room.get());
    check(room.terminated(), "zyn_make_dot_from_oid left its text unterminated");
    return room.get();
}

void check_oid_text(const std::string &text) {
    zynoid *oid = zyn_make_oid_from_dot(text.c_str());
    check(oid != nullptr && oid->length >= 1, "zyn_make_oid_from_dot refused text");
    std::vector<uint32_t> subids = subids_of(oid);
    check(subids == model_oid(text), "zyn_make_oid_from_dot: other sub-identifiers");

    // Back to text and again to an OID: the same sub-identifiers.
    std::string back = dot_text(oid);
    check(back == dotted(subids), "zyn_make_dot_from_oid: other text");
    zynoid *again = zyn_make_oid_from_dot(back.c_str());
    check(again != nullptr && subids_of(again) == subids && zyn_compare_oids(oid, again) == 0,
          "dotted text does not give its OID back");
    zyn_delete_oid(again);

    zynoid *copy = zyn_make_oid_from_oid(oid);
    std::vector<int32_t> signed_values(subids.begin(), subids.end());
    std::vector<uint64_t> wide_values(subids.begin(), subids.end());
    zynoid *from_int = zyn_make_oid_from_intp_length(signed_values.data(), oid->length);
    zynoid *from_wide = zyn_make_oid_from_ulp_length(wide_values.data(), oid->length);
    for (zynoid *same : {copy, from_int, from_wide}) {
        check(same != nullptr && subids_of(same) == subids, "an OID built from another's values differs");
        zyn_delete_oid(same);
    }

    // The words as text in room of several sizes: the whole text when it
    // fits with a byte to spare, otherwise -1 and what fitted.
    int whole = static_cast<int>(back.size());
    for (int size : {0, 1, 2, 5, whole, whole + 1, whole + 2}) {
        Room room(static_cast<size_t>(std::max(size, 1)));
        int result = convert_intoid_to_str(room.get(), size, oid->subids, oid->length * 4);
        if (size < 1) {
            check(result == -1 && room.get()[0] == 'Z', "convert_intoid_to_str wrote into no room");
            continue;
        }
        std::string expected;
        check(room.terminated(), "convert_intoid_to_str left its text unterminated");
        check(result == model_oid_text(subids, size, &expected) && room.get() == expected,
              "convert_intoid_to_str: other text or result");
        if (result == 0) {
            zynoid *short_form = zyn_make_oid_from_dot(room.get());
            check(short_form != nullptr && subids_of(short_form) == subids, "enterprises text gives another OID");
            zyn_delete_oid(short_form);
        }
    }
    // A byte length that is no multiple of four counts whole words only.
    Room room(back.size() + 2);
    check(convert_intoid_to_str(room.get(), static_cast<int>(room.size), oid->subids, oid->length * 4 + 3) == 0 &&
              std::string(room.get()) == (back.starts_with("1.3.6.1.4.1.") ? "enterprises." + back.substr(12) : back),
          "convert_intoid_to_str with a ragged byte length");

    // Codes from the text as MIB type codes: a text, never null.
    for (uint32_t code : {subids[0], ~subids[0]}) {
        const char *type = zyn_mib_datatype_str(static_cast<int>(code));
        const char *access = zyn_mib_access_str(static_cast<int>(code));
        check(type != nullptr && access != nullptr, "a MIB code's text is null");
        check(strcmp(type, "UNKNOWN") == 0 || zyn_mib_datatype(type) == static_cast<int>(code),
              "zyn_mib_datatype_str's text names another code");
        check(strcmp(access, "UNKNOWN") == 0 || zyn_mib_access(access) == static_cast<int>(code),
              "zyn_mib_access_str's text names another code");
    }
    zyn_delete_oid(oid);
}

void check_index_text(const std::string &name) {
    // The base name, cut to the room of its buffer.
    const char *base = get_index_name(name.c_str());
    size_t kept = std::min(indexmodel::base_length(name), kBaseNameRoom - 1);
    check(base != nullptr && base == name.substr(0, kept), "get_index_name: other base name");

    std::optional<size_t> start = indexmodel::index_start(name);
    const char *suffix = get_index_num(name.c_str());
    check(start ? suffix == name.c_str() + *start : suffix == nullptr, "get_index_num: other index start");

    // The caller's copy in room of its own size, the index in room for as
    // many values as a registry object holds.
    Room copy(name.size() + 1);
    memcpy(copy.get(), name.c_str(), name.size() + 1);
    auto index = std::make_unique<int32_t[]>(REG_MAX_INDEX);
    uint32_t count = 12345;
    int result = cvt_str_to_int_array(index.get(), copy.get(), &count);
    if (!start) {
        check(result == -1 && count == 12345, "cvt_str_to_int_array: an index without a suffix");
        return;
    }
    std::vector<int32_t> expected = indexmodel::index_values(name.substr(*start), REG_MAX_INDEX);
    check(result == 0 && count == expected.size() && std::equal(expected.begin(), expected.end(), index.get()),
          "cvt_str_to_int_array: other index");
    check(memcmp(copy.get(), name.c_str(), *start) == 0, "cvt_str_to_int_array changed the base name");

    // The index as a suffix, and the suffix read back.
    Room text(expected.size() * kRoomPerValue + 1);
    check(cvt_int_array_to_str(text.get(), index.get(), static_cast<int>(count)) == 0 && text.terminated() &&
              text.get() == model_index_text(expected),
          "cvt_int_array_to_str: other text");
    if (count > 0) {
        std::string named = "x" + std::string(text.get());
        uint32_t back = 0;
        auto again = std::make_unique<int32_t[]>(REG_MAX_INDEX);
        check(cvt_str_to_int_array(again.get(), named.data(), &back) == 0 && back == count &&
                  std::equal(expected.begin(), expected.end(), again.get()),
              "an index suffix does not give its index back");
    }
}

// Sub-identifiers of the text as index values, more of them than the text
// written holds: only the first 80 are written.
void check_long_index_text(const std::vector<uint32_t> &subids) {
    std::vector<int32_t> values(subids.begin(), subids.end());
    const std::vector<int32_t> once = values;
    while (values.size() <= kMaxTextValues) values.insert(values.end(), once.begin(), once.end());
    Room text(kMaxTextValues * kRoomPerValue + 1);
    check(cvt_int_array_to_str(text.get(), values.data(), static_cast<int>(values.size())) == 0 &&
              text.get() == model_index_text(values),
          "cvt_int_array_to_str wrote other than the first 80 values");
}

// Case does not count in the keywords, and a code's text is its keyword.
void check_keywords(const std::string &text) {
    std::string upper = text, lower = text;
    for (char &c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    for (char &c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    struct Table {
        int (*code)(const char *);
        const char *(*text)(int);
        int highest;
    } tables[] = {{zyn_mib_datatype, zyn_mib_datatype_str, 11},
                  {zyn_mib_access, zyn_mib_access_str, 3},
                  {zyn_mib_status, nullptr, 3}};
    for (const Table &table : tables) {
        int code = table.code(text.c_str());
        check(code >= 0 && code <= table.highest, "a keyword code out of its table");
        check(table.code(upper.c_str()) == code && table.code(lower.c_str()) == code, "case counts in a keyword");
        if (table.text == nullptr) continue;
        for (int other = 1; other <= table.highest; ++other)
            check((strcasecmp(table.text(other), text.c_str()) == 0) == (other == code),
                  "a keyword's code and text differ");
    }
}

void check_octets(const void *bytes, size_t size, const octetstring *octets) {
    check(octets != nullptr && octets->length == static_cast<int64_t>(size) &&
              (size == 0 || memcmp(octets->data, bytes, size) == 0) && octets->data[size] == '\0',
          "an octet string differs from its bytes");
}

void check_pair(const std::string &a, const std::string &b) {
    zynoid *x = zyn_make_oid_from_dot(a.c_str());
    zynoid *y = zyn_make_oid_from_dot(b.c_str());
    std::vector<uint32_t> sx = subids_of(x), sy = subids_of(y);
    int order = std::lexicographical_compare(sx.begin(), sx.end(), sy.begin(), sy.end()) ? -1 : sx == sy ? 0 : 1;
    check(zyn_compare_oids(x, y) == order && zyn_compare_oids(y, x) == -order, "zyn_compare_oids: other order");
    bool same_branch = sx.size() >= 8 && sy.size() >= 8 && sx[6] == 9047 && sy[6] == 9047 && sx[7] == sy[7];
    check(zyn_same_branch_oids(x, y) == same_branch && zyn_same_branch_oids(y, x) == same_branch,
          "zyn_same_branch_oids: other answer");

    // The same values as indexes, over every count up to the shorter one's
    // length, and 0 and -1, which compare the first values all the same.
    std::vector<int32_t> ix(sx.begin(), sx.end()), iy(sy.begin(), sy.end());
    int common = static_cast<int>(std::min(ix.size(), iy.size()));
    for (int count = -1; count <= common; ++count)
        check(intcmp(ix.data(), iy.data(), count) == indexmodel::intcmp(ix.data(), iy.data(), count),
              "intcmp: other order");
    zyn_delete_oid(x);
    zyn_delete_oid(y);

    bool matched = match_pattern(a.c_str(), b.c_str()) == 0;
    if (a.size() <= kMatchedByModel && b.size() <= kMatchedByModel)
        check(matched == model_match(a, b), "match_pattern: other answer");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<std::string> texts;
    std::string_view input(reinterpret_cast<const char *>(data), size);
    for (size_t start = 0; start <= input.size() && texts.size() < kMaxTexts;) {
        size_t end = std::min(input.find('\0', start), input.size());
        texts.emplace_back(input.substr(start, end - start));
        start = end + 1;
    }
    octetstring *whole = zyn_make_octetstring(data, static_cast<int64_t>(size));
    check_octets(data, size, whole);
    zyn_delete_octetstring(whole);

    for (const std::string &text : texts) {
        check_oid_text(text);
        check_index_text(text);
        check_keywords(text);
        octetstring *octets = zyn_make_octet_from_text(text.c_str());
        check_octets(text.data(), text.size(), octets);
        zyn_delete_octetstring(octets);
        zynoid *oid = zyn_make_oid_from_dot(text.c_str());
        check_long_index_text(subids_of(oid));
        zyn_delete_oid(oid);
    }
    for (size_t i = 0; i + 1 < texts.size(); ++i) check_pair(texts[i], texts[i + 1]);
    return 0;
}
