// Reading a registry file back into memory, while its writer may be
// rewriting it: the shared record reader tries again while the file comes
// out short or inconsistent.
#include "registry/record_reader.h"
#include "tavcommon.h"
#include "util/null_argument.h"

extern "C" RegistryObject *get_obj(const char *path) noexcept {
    if (tav::null_argument(path)) return nullptr;
    tav::registry::RecordFile file = tav::registry::read_record_file(path);
    if (!file.record) return nullptr;
    unsigned char *bytes = file.record.release();
    auto *block = reinterpret_cast<RegistryObject *>(bytes);
    block->items = reinterpret_cast<RegistryItem *>(bytes + REG_HEADER_LEN);
    block->data = bytes + REG_HEADER_LEN + uint64_t{REG_ITEM_LEN} * block->item_count;
    return block;
}
