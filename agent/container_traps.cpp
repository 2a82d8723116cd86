// Container traps: a compound trap assembled slot by slot from objects read
// fresh out of their registry files under log_dir.
#include <algorithm>
#include <cstdarg>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "agent/agent_log.h"
#include "registry/registry_read.h"
#include "tavcommon.h"
#include "util/null_argument.h"

namespace {

constexpr int kMaxObjects = TRAP_CONTAINER_OBJECTS;
constexpr int kMaxVarbinds = TRAP_CONTAINER_VARBINDS;
constexpr int kMaxIndexes = TRAP_CONTAINER_INDEXES;
constexpr size_t kPathRoom = 255;  // at most 254 characters and the zero

bool slot_too_high(int slot) {
    if (slot < kMaxObjects) return false;
    tav::agentlog(stderr, "Trap generation uses too many (%d) reference object, limit %d\n", slot, kMaxObjects);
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

extern "C" int container_trap_obj(TrapContainer *container, int slot, const char *base_name, int index_count,
                                  ...) noexcept {
    if (tav::null_argument(container, base_name) || slot < 0) return -1;

    char path[kPathRoom];
    size_t used = 0;
    path[0] = '\0';
    append(path, used, "%.*s/%s", static_cast<int>(strnlen(log_dir, sizeof log_dir)), log_dir, base_name);
    va_list indexes;
    va_start(indexes, index_count);
    for (int i = 0; i < index_count && i < kMaxIndexes; ++i) append(path, used, ".%d", va_arg(indexes, int));
    va_end(indexes);

    if (slot_too_high(slot)) return -1;
    // Slot 0 starts a new trap. Objects of an earlier trap that was never sent
    // cannot be released here: the container may hold anything before its first use.
    if (slot == 0) std::memset(container, 0, sizeof *container);
    // A slot of this trap given again: the trap ends at this slot, so the
    // objects read for it and for the slots after it are released.
    for (int later = slot; later > 0 && later < std::min(container->object_count, kMaxObjects); ++later) {
        std::free(container->entries[later].object);
        container->entries[later].object = nullptr;
    }
    container->entries[slot].object = tav::read_object(path);
    container->object_count = slot + 1;
    return 0;
}

extern "C" int container_trap_obj_items(TrapContainer *container, int slot, int count, ...) noexcept {
    if (tav::null_argument(container) || slot < 0 || count < 0) return -1;
    if (slot_too_high(slot)) return -1;
    int in_use = container->pool_use;
    if (in_use < 0 || in_use > kMaxVarbinds) return -1;  // not a container filled by these calls
    if (count > kMaxVarbinds - in_use) {
        long long wanted = static_cast<long long>(in_use) + count;
        tav::agentlog(stderr, "Trap generation uses too many (%d) varbinds, limit %d\n",
                      static_cast<int>(std::min<long long>(wanted, INT_MAX)), kMaxVarbinds);
        return -1;
    }

    TrapRef &entry = container->entries[slot];
    entry.count = count;
    entry.varbinds = container->pool + in_use;
    va_list numbers;
    va_start(numbers, count);
    for (int i = 0; i < count; ++i) container->pool[in_use + i] = va_arg(numbers, uint32_t);
    va_end(numbers);
    container->pool_use = in_use + count;
    return 0;
}

extern "C" int send_container_trap(TrapContainer *container, const char *text, int trap_id) noexcept {
    if (tav::null_argument(container)) return -1;
    int used = container->object_count;
    if (used < 0) used = 0;
    if (used > kMaxObjects) used = kMaxObjects;
    int result = send_compound_trap(container->entries, used, text, trap_id);
    for (int slot = 0; slot < used; ++slot) {
        std::free(container->entries[slot].object);
        container->entries[slot].object = nullptr;
    }
    return result;
}
