// Registry files: an object's record written byte for byte to its file, and
// the running agent's mailbox put into every file of a directory.
#include "registry/registry_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "agent/agent_log.h"
#include "registry/object_directories.h"
#include "tavcommon.h"
#include "util/descriptor_io.h"
#include "util/own_file.h"
#include "util/raii.h"

namespace {

constexpr mode_t kNewFileMode = 0640;
constexpr mode_t kFileMode = 02640;

}  // namespace

namespace tav {

bool write_record(RegistryObject &object) {
    char path[REG_PATH_LEN + 1] = {};  // the field's text, terminated even if the field is not
    memcpy(path, object.path, strnlen(object.path, REG_PATH_LEN));
    // Not truncated: the record is rewritten in place, so a reader never sees
    // the file empty or shorter than the record it had. Only the agent's own
    // plain file takes it: root writes through no planted link or pipe.
    std::optional<tav::OwnFile> file = tav::open_own_file(path, O_RDWR | O_CREAT, kNewFileMode);
    // create_obj makes a directory once: one that went away since is made
    // again here, as create_obj would have made it.
    if (!file && errno == ENOENT && tav::make_object_directory_again(path))
        file = tav::open_own_file(path, O_RDWR | O_CREAT, kNewFileMode);
    if (!file) {
        tav::agentlog(stderr, "log_data: open failed, file = %s: %s\n", path, strerror(errno));
        return false;
    }
    const tav::UniqueFd &fd = file->fd;
    // The open already looked at the file: a mode that is right needs no call.
    if ((file->status.st_mode & 07777) != kFileMode && fchmod(fd.get(), kFileMode) != 0) return false;
    // One write from the start normally; a short one is finished, so that a
    // record cut by a full disk is reported instead of passing as written.
    // A record of no bytes stores nothing, which is a failure too.
    errno = 0;
    if (object.total_size == 0 || !tav::write_fully(fd.get(), &object, object.total_size)) {
        // No error from the system: nothing to write, or the file took no more.
        const char *reason = errno != 0 ? strerror(errno) : object.total_size == 0 ? "empty record" : "short write";
        tav::agentlog(stderr, "log_data: write failed, file = %s: %s\n", path, reason);
        return false;
    }
    return true;
}

void put_mailbox(const char *directory) {
    int64_t mailbox = main_pid;
    std::unique_ptr<DIR, tav::DirCloser> listing(opendir(directory));
    if (!listing) {
        tav::agentlog(stderr, "update_all_obj_mbox: opendir %s failed.\n", directory);
        return;
    }
    while (struct dirent *entry = readdir(listing.get())) {
        if (entry->d_name[0] == '.') continue;
        std::string path = std::string(directory) + "/" + entry->d_name;
        // Only the agent's own plain files: a stray pipe or device cannot hang
        // it, and a planted link or another user's file is not written.
        std::optional<tav::OwnFile> file = tav::open_own_file(path.c_str(), O_RDWR);
        if (!file) {
            tav::agentlog(stderr, "update_all_obj_mbox: open failed, file = %s\n", path.c_str());
            continue;
        }
        if (write(file->fd.get(), &mailbox, sizeof mailbox) != static_cast<ssize_t>(sizeof mailbox))
            tav::agentlog(stderr, "update_all_obj_mbox: write failed, file = %s\n", path.c_str());
    }
}

}  // namespace tav
