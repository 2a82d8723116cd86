// Registry files: an object's record written byte for byte to its file, the
// running agent's mailbox put into every file of a directory, and the search
// for the next existing instance of a table object among the files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "registry/index_listing.h"
#include "registry/object_directories.h"
#include "tavcommon.h"
#include "util/descriptor_io.h"
#include "util/guard.h"
#include "util/null_argument.h"
#include "util/own_file.h"
#include "util/raii.h"

namespace {

constexpr mode_t kNewFileMode = 0640;
constexpr mode_t kFileMode = 02640;
using tav::kNextIndexSlots;

int32_t next_index[kNextIndexSlots];

std::string index_path(const std::string &full_name, const int32_t *index, int count) {
    std::string path = full_name;
    for (int i = 0; i < count; ++i) {
        path += '.';
        path += std::to_string(index[i]);
    }
    return path;
}

int write_record(RegistryObject *object) {
    char path[REG_PATH_LEN + 1] = {};  // the field's text, terminated even if the field is not
    memcpy(path, object->path, strnlen(object->path, REG_PATH_LEN));
    // Not truncated: the record is rewritten in place, so a reader never sees
    // the file empty or shorter than the record it had. Only the agent's own
    // plain file takes it: root writes through no planted link or pipe.
    std::optional<tav::OwnFile> file = tav::open_own_file(path, O_RDWR | O_CREAT, kNewFileMode);
    // create_obj makes a directory once: one that went away since is made
    // again here, as create_obj would have made it.
    if (!file && errno == ENOENT && tav::make_object_directory_again(path))
        file = tav::open_own_file(path, O_RDWR | O_CREAT, kNewFileMode);
    if (!file) {
        agentlog_fprintf(stderr, "log_data: open failed, file = %s: %s\n", path, strerror(errno));
        return -1;
    }
    const tav::UniqueFd &fd = file->fd;
    // The open already looked at the file: a mode that is right needs no call.
    if ((file->status.st_mode & 07777) != kFileMode && fchmod(fd.get(), kFileMode) != 0) return -1;
    // One write from the start normally; a short one is finished, so that a
    // record cut by a full disk is reported instead of passing as written.
    // A record of no bytes stores nothing, which is a failure too.
    errno = 0;
    if (object->total_size == 0 || !tav::write_fully(fd.get(), object, object->total_size)) {
        // No error from the system: nothing to write, or the file took no more.
        const char *reason = errno != 0 ? strerror(errno) : object->total_size == 0 ? "empty record" : "short write";
        agentlog_fprintf(stderr, "log_data: write failed, file = %s: %s\n", path, reason);
        return -1;
    }
    return 0;
}

void put_mailbox(const char *directory) {
    int64_t mailbox = main_pid;
    std::unique_ptr<DIR, tav::DirCloser> listing(opendir(directory));
    if (!listing) {
        agentlog_fprintf(stderr, "update_all_obj_mbox: opendir %s failed.\n", directory);
        return;
    }
    while (struct dirent *entry = readdir(listing.get())) {
        if (entry->d_name[0] == '.') continue;
        std::string path = std::string(directory) + "/" + entry->d_name;
        // Only the agent's own plain files: a stray pipe or device cannot hang
        // it, and a planted link or another user's file is not written.
        std::optional<tav::OwnFile> file = tav::open_own_file(path.c_str(), O_RDWR);
        if (!file) {
            agentlog_fprintf(stderr, "update_all_obj_mbox: open failed, file = %s\n", path.c_str());
            continue;
        }
        if (write(file->fd.get(), &mailbox, sizeof mailbox) != static_cast<ssize_t>(sizeof mailbox))
            agentlog_fprintf(stderr, "update_all_obj_mbox: write failed, file = %s\n", path.c_str());
    }
}

int32_t *find_next_index(const char *name, int32_t *index, int *count) {
    // Indexes live in arrays of five: a longer (or negative) count has no room.
    if (tav::null_argument(name, count) || *count < 0 || *count > kNextIndexSlots) return nullptr;
    if (*count > 0 && tav::null_argument(index)) return nullptr;
    int n = *count;
    std::string full_name = name[0] == '/' ? std::string(name) : std::string(REGISTRY_DIR "/") + name;

    std::string directory = full_name;
    path_end(directory.data(), -1);
    directory.resize(strlen(directory.c_str()));
    std::string_view base = full_name;
    base.remove_prefix(base.rfind('/') + 1);
    tav::IndexListing listing(directory, base);

    if (n > 0) {
        int32_t successor[kNextIndexSlots];
        memcpy(successor, index, sizeof(int32_t) * static_cast<size_t>(n));
        successor[n - 1] = static_cast<int32_t>(static_cast<uint32_t>(successor[n - 1]) + 1);
        struct stat status;
        // A successor that the directory's kept listing lacks needs no status query.
        if (!listing.lacks(successor, n) && stat(index_path(full_name, successor, n).c_str(), &status) == 0) {
            for (int i = 0; i < kNextIndexSlots; ++i) next_index[i] = i < n ? successor[i] : NEXT_INDEX_FILLER;
            return next_index;
        }
    }

    int32_t current[kNextIndexSlots];
    for (int i = 0; i < kNextIndexSlots; ++i) {
        next_index[i] = NEXT_INDEX_FILLER;
        current[i] = i < n ? index[i] : -1;
    }
    listing.scan(current, next_index, count);
    return next_index[0] == NEXT_INDEX_FILLER ? nullptr : next_index;
}

}  // namespace

// The paths of the directory functions are built in strings; without memory
// for them the call fails.
extern "C" {

int log_data(RegistryObject *object) noexcept {
    if (tav::null_argument(object)) return -1;
    return write_record(object);
}

void update_all_obj_mbox(const char *directory) noexcept {
    if (tav::null_argument(directory)) return;
    tav::guarded([&] { put_mailbox(directory); });
}

int32_t *get_next_index(const char *name, int32_t *index, int *count) noexcept {
    return tav::guarded<int32_t *>(nullptr, [&] { return find_next_index(name, index, count); });
}

}  // extern "C"
