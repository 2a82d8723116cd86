#include "agent/container_traps.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "agent/agent_log.h"
#include "agent/traps.h"
#include "registry/registry_read.h"
#include "util/guard.h"

namespace tav {
namespace {

constexpr int kMaxObjects = TRAP_CONTAINER_OBJECTS;
constexpr int kMaxVarbinds = TRAP_CONTAINER_VARBINDS;
constexpr int kMaxIndexes = TRAP_CONTAINER_INDEXES;
constexpr size_t kPathRoom = 255;  // at most 254 characters and the zero

bool slot_too_high(int slot) {
    if (slot < kMaxObjects) return false;
    agentlog(stderr, "Trap generation uses too many (%d) reference object, limit %d\n", slot, kMaxObjects);
    return true;
}

// Appends to path as far as it has room; what does not fit is cut.
void append(char (&path)[kPathRoom], size_t &used, const char *format, ...) TAV_PRINTF(3, 4);
void append(char (&path)[kPathRoom], size_t &used, const char *format, ...) {
    if (used >= kPathRoom - 1) return;
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(path + used, kPathRoom - used, format, args);
    va_end(args);
    if (n > 0) used = std::min(used + static_cast<size_t>(n), kPathRoom - 1);
}

}  // namespace

bool add_container_object(TrapContainer &container, int slot, std::string_view base_name,
                          std::span<const int> indexes) {
    if (slot < 0) return false;

    char path[kPathRoom];
    size_t used = 0;
    path[0] = '\0';
    append(path, used, "%.*s/%.*s", static_cast<int>(strnlen(log_dir, sizeof log_dir)), log_dir,
           static_cast<int>(base_name.size()), base_name.data());
    for (int index : indexes.first(std::min(indexes.size(), size_t{kMaxIndexes}))) append(path, used, ".%d", index);

    if (slot_too_high(slot)) return false;
    // Slot 0 starts a new trap. Objects of an earlier trap that was never sent
    // cannot be released here: the container may hold anything before its first use.
    if (slot == 0) std::memset(&container, 0, sizeof container);
    // A slot of this trap given again: the trap ends at this slot, so the
    // objects read for it and for the slots after it are released.
    for (int later = slot; later > 0 && later < std::min(container.object_count, kMaxObjects); ++later) {
        std::free(container.entries[later].object);
        container.entries[later].object = nullptr;
    }
    container.entries[slot].object = read_object(path);
    container.object_count = slot + 1;
    return true;
}

uint32_t *reserve_container_varbinds(TrapContainer &container, int slot, int count) {
    if (slot < 0 || count < 0) return nullptr;
    if (slot_too_high(slot)) return nullptr;
    int in_use = container.pool_use;
    if (in_use < 0 || in_use > kMaxVarbinds) return nullptr;  // not a container filled by these calls
    if (count > kMaxVarbinds - in_use) {
        long long wanted = static_cast<long long>(in_use) + count;
        agentlog(stderr, "Trap generation uses too many (%d) varbinds, limit %d\n",
                 static_cast<int>(std::min<long long>(wanted, INT_MAX)), kMaxVarbinds);
        return nullptr;
    }

    TrapRef &entry = container.entries[slot];
    entry.count = count;
    entry.varbinds = container.pool + in_use;
    container.pool_use = in_use + count;
    return entry.varbinds;
}

int send_container(TrapContainer &container, std::string_view text, int trap_id) {
    int used = std::clamp(container.object_count, 0, kMaxObjects);
    std::span<const TrapRef> entries(container.entries, static_cast<size_t>(used));
    int result = guarded(-1, [&] { return raise_compound_trap(entries, text, trap_id, 0); });
    for (int slot = 0; slot < used; ++slot) {
        std::free(container.entries[slot].object);
        container.entries[slot].object = nullptr;
    }
    return result;
}

}  // namespace tav
