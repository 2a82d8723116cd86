// The Linux distribution, as told by the "distro-id.sh" command found on PATH.
#include "platform/distro_id.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "agent/agent_log.h"
#include "tavcommon.h"
#include "util/process.h"

namespace {

struct DistroEntry {
    char *key;
    char *value;
};

constexpr int kDistroSlots = 10;

int distro_loaded = 0;
DistroEntry distro_table[kDistroSlots];

// "key: value": the key ends at the first colon, the value starts after the
// spaces that follow it. A line without a colon is all key, with an empty value.
DistroEntry parse_line(std::string_view line) {
    line = line.substr(0, line.find('\n'));
    size_t colon = line.find(':');
    std::string_view key = line.substr(0, colon);
    std::string_view value = "";  // never a null address for strndup
    if (colon != std::string_view::npos) {
        value = line.substr(colon + 1);
        value.remove_prefix(std::min(value.find_first_not_of(' '), value.size()));
    }
    return {strndup(key.data(), key.size()), strndup(value.data(), value.size())};
}

}  // namespace

namespace tav {

bool load_distro_id() {
    if (distro_loaded) return true;
    // Waited for at the end, once its output has been closed.
    auto command = CommandOutput::start("distro-id.sh");
    FILE *output = command ? fdopen(command->fd(), "r") : nullptr;
    if (output == nullptr) {
        agentlog(stderr, "popen: %s\n", strerror(errno));
        return false;
    }
    command->release();  // the stream owns the descriptor now
    char *line = nullptr;
    size_t capacity = 0;
    for (DistroEntry &entry : distro_table) {
        ssize_t length = getline(&line, &capacity, output);
        if (length < 0) break;
        entry = parse_line(std::string_view(line, static_cast<size_t>(length)));
    }
    free(line);
    fclose(output);
    distro_loaded = 1;
    return true;
}

void release_distro_id() {
    if (!distro_loaded) return;
    for (DistroEntry &entry : distro_table) {
        free(entry.key);
        free(entry.value);
        entry = {};
    }
    distro_loaded = 0;
}

char *distro_id_value(const char *key) {
    if (!distro_loaded) return nullptr;
    for (const DistroEntry &entry : distro_table) {
        if (entry.key == nullptr) return nullptr;
        if (strcmp(entry.key, key) == 0) return entry.value;
    }
    return nullptr;
}

}  // namespace tav
