// Reading a registry file back into memory, while its writer may be
// rewriting it: the shared record reader tries again while the file comes
// out short or inconsistent.
#include "registry/registry_read.h"

#include "registry/record_reader.h"

namespace tav {

RegistryObject *read_object(const char *path) {
    registry::RecordFile file = registry::read_record_file(path);
    if (!file.record) return nullptr;
    unsigned char *bytes = file.record.release();
    auto *block = reinterpret_cast<RegistryObject *>(bytes);
    block->items = reinterpret_cast<RegistryItem *>(bytes + REG_HEADER_LEN);
    block->data = bytes + REG_HEADER_LEN + uint64_t{REG_ITEM_LEN} * block->item_count;
    return block;
}

}  // namespace tav
