// Reading a registry file back into memory, while its writer may be
// rewriting it: a try that sees a short or inconsistent record is repeated.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "tavcommon.h"
#include "util/raii.h"
#include "util/descriptor_io.h"

namespace {

constexpr int kTries = 21;

// A header describes a whole record only when its sizes add up within the
// total: items and data area lie inside the block it asks for.
bool sizes_fit(const RegistryObject &header) {
    uint64_t needed = REG_HEADER_LEN + uint64_t{REG_ITEM_LEN} * header.item_count + header.data_size;
    return header.total_size >= needed;
}

enum class Try { done, again, give_up };

Try read_once(const char *path, RegistryObject **result) {
    tav::UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC));
    if (!fd) return Try::give_up;
    RegistryObject header;
    if (tav::read_up_to(fd.get(), &header, sizeof header) != sizeof header) return Try::again;
    // A record larger than the file is one being written (or a lie): never
    // allocate for more than is there.
    struct stat status;
    if (fstat(fd.get(), &status) != 0 || !sizes_fit(header) || header.total_size > status.st_size) return Try::again;

    auto *block = static_cast<RegistryObject *>(malloc(header.total_size));
    if (block == nullptr) return Try::again;
    bool whole =
        lseek(fd.get(), 0, SEEK_SET) == 0 && tav::read_up_to(fd.get(), block, header.total_size) == header.total_size;
    // The file may have been rewritten between the two reads: the block's own
    // header must describe the same block.
    if (!whole || block->total_size != header.total_size || !sizes_fit(*block)) {
        free(block);
        return Try::again;
    }
    auto *bytes = reinterpret_cast<unsigned char *>(block);
    block->items = reinterpret_cast<RegistryItem *>(bytes + REG_HEADER_LEN);
    block->data = bytes + REG_HEADER_LEN + uint64_t{REG_ITEM_LEN} * block->item_count;
    *result = block;
    return Try::done;
}

}  // namespace

extern "C" RegistryObject *get_obj(const char *path) {
    if (path == nullptr) return nullptr;
    for (int i = 0; i < kTries; ++i) {
        RegistryObject *block = nullptr;
        switch (read_once(path, &block)) {
            case Try::done:
                return block;
            case Try::give_up:
                return nullptr;
            case Try::again:
                break;
        }
    }
    return nullptr;
}
