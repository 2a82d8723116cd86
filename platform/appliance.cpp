// Appliance facts from "/etc/ciminfo.cfg", read once per process.
#include "platform/appliance.h"

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "agent/agent_log.h"
#include "util/raii.h"

namespace {

// Loads key and value lines from a configuration file into process-wide variables and answers
// lookups from them. Both exported functions go through init_appliance, which reads the file on
// the first call and keeps the outcome for later ones. read_appliance_file clears the old values,
// passes what it reads to take_line, and reports an appliance only when the product ID and every
// text setting were found.
constexpr int32_t kProductIdUnset = -888;

int appliance_state = -1;  // -1 not read, 0 not an appliance, 1 appliance
int32_t product_id = kProductIdUnset;

struct TextSetting {
    const char *key;
    char *value;
};
TextSetting text_settings[] = {
    {"ProductName", nullptr}, {"VcdbVersion", nullptr}, {"VcdbName", nullptr},
    {"OsVersion", nullptr},   {"OsName", nullptr},
};

bool is_blank(char c) { return isspace(static_cast<unsigned char>(c)) != 0; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

std::string_view unquote(std::string_view value) {
    // The size test keeps a lone quote from serving as both opening and closing mark; "ab" in
    // matching quotes becomes ab.
    if (value.size() >= 2 && (value.front() == '\'' || value.front() == '"') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

// A decimal number with an optional sign, up to the first other character;
// no digits give 0, numbers out of range are held at the nearest limit.
int32_t decimal_value(const char *text) {
    errno = 0;
    long long number = strtoll(text, nullptr, 10);
    // strtoll stops at its own 64-bit limits, so these tests catch even longer numbers:
    // 99999999999 gives 2147483647.
    if (number > INT32_MAX) return INT32_MAX;
    if (number < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(number);
}

// Lengths are compared first because key has no terminator and strncasecmp alone would accept a
// prefix such as "OsV".
TextSetting *text_setting(std::string_view key) {
    for (TextSetting &setting : text_settings)
        if (key.size() == strlen(setting.key) && strncasecmp(key.data(), setting.key, key.size()) == 0) return &setting;
    return nullptr;
}

// One piece of a line: false when memory runs out and reading must stop.
bool take_line(std::string_view line) {
    while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
    if (line.empty() || !isalpha(static_cast<unsigned char>(line.front()))) return true;
    if (line.back() == '\n') line.remove_suffix(1);

    size_t key_end = 0;
    while (key_end < line.size() && !is_blank(line[key_end]) && line[key_end] != '=') ++key_end;
    std::string_view key = line.substr(0, key_end);
    size_t equals = line.find('=');
    std::string_view value =
        equals == std::string_view::npos ? std::string_view("") : unquote(trim(line.substr(equals + 1)));

    char *copy = strndup(value.data(), value.size());
    if (copy == nullptr) {
        tav::agentlog(stderr, "init_appliance: malloc() failed!\n");
        return false;
    }
    if (key.size() == 9 && strncasecmp(key.data(), "ProductID", 9) == 0) {
        product_id = decimal_value(copy);
        free(copy);
    } else if (TextSetting *setting = text_setting(key)) {
        free(setting->value);
        setting->value = copy;
    } else {
        tav::agentlog(stderr, "init_appliance: unrecognized token %.*s\n", static_cast<int>(key.size()), key.data());
        free(copy);
    }
    return true;
}

void init_appliance() {
    if (appliance_state >= 0) return;
    // Set before the open, so a missing file means "not an appliance" and is not tried again.
    appliance_state = 0;
    std::unique_ptr<FILE, tav::FileCloser> file(fopen("/etc/ciminfo.cfg", "re"));
    if (file) tav::read_appliance_file(file.get());
}

}  // namespace

namespace tav {

void read_appliance_file(FILE *file) {
    appliance_state = 0;
    product_id = kProductIdUnset;
    for (TextSetting &setting : text_settings) {
        // Texts handed out earlier by get_appliance_data become invalid here.
        free(setting.value);
        setting.value = nullptr;
    }
    char piece[128];
    while (fgets(piece, sizeof piece, file) != nullptr)
        if (!take_line(piece)) return;

    // A file that gives -888 as its ProductID is treated as having none.
    if (product_id == kProductIdUnset) return;
    for (const TextSetting &setting : text_settings)
        if (setting.value == nullptr) return;
    appliance_state = 1;
}

bool is_appliance() {
    init_appliance();
    return appliance_state == 1;
}

void *appliance_data(const char *key) {
    init_appliance();
    if (appliance_state != 1) return nullptr;
    if (strcasecmp(key, "ProductID") == 0) return &product_id;
    TextSetting *setting = text_setting(key);
    return setting != nullptr ? setting->value : nullptr;
}

}  // namespace tav
