// The C interface of the utilities: arguments checked, converted, and handed
// to the functions of util/.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "tavcommon.h"
#include "util/case_fold.h"
#include "util/files.h"
#include "util/guard.h"
#include "util/keyword_number.h"
#include "util/null_argument.h"
#include "util/process.h"
#include "util/raii.h"
#include "util/strings.h"
#include "util/time.h"

namespace {

constexpr size_t kCwdRoom = 64;

struct stat status_buffer;

// Only the low 16 bits of the counts of bufcpy and zero_it count.
int low_16_bits(int count) { return count & 0xFFFF; }

}  // namespace

extern "C" {

int remove_file(const char *path) noexcept {
    if (!tav::null_argument(path)) tav::remove_file(path);
    return 0;
}

int remove_all_dir(const char *path) noexcept {
    if (tav::null_argument(path)) return -1;
    return tav::remove_tree(path) ? 0 : -1;
}

int remove_dir(const char *path) noexcept {
    if (tav::null_argument(path)) return -1;
    return rmdir(path) == 0 ? 0 : -1;
}

int copy_dir(const char *source_dir, const char *dest_dir) noexcept {
    if (tav::null_argument(source_dir, dest_dir)) return -1;
    return tav::guarded(-1, [&] { return tav::copy_directory_contents(source_dir, dest_dir) ? 0 : -1; });
}

int copy_files(const char *source, const char *dest) noexcept {
    if (tav::null_argument(source, dest)) return -1;
    return tav::guarded(-1, [&] { return tav::copy_file(source, dest) ? 0 : -1; });
}

int find_file(const char *directory, const char *name) noexcept {
    if (tav::null_argument(directory, name)) return -1;
    return tav::find_entry(directory, name) ? 0 : -1;
}

int get_dir(const char *path) noexcept {
    if (tav::null_argument(path)) return -1;
    tav::UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC));
    return fd ? 0 : -1;
}

char *get_cwd(void) noexcept {
    char *path = static_cast<char *>(malloc(kCwdRoom));
    if (path != nullptr && getcwd(path, kCwdRoom) == nullptr) {
        free(path);
        path = nullptr;
    }
    return path;
}

int create_dir(const char *path, int whole) noexcept {
    if (tav::null_argument(path)) return 0;  // it answers 0 whatever happens
    tav::create_dir(path, whole == 1);
    return 0;
}

int create_file(const char *path, const char *mode) noexcept {
    if (tav::null_argument(path, mode)) return -1;
    return tav::create_file(path, mode) ? 0 : -1;
}

struct stat *get_file_stat(const char *path) noexcept {
    if (tav::null_argument(path) || path[0] == '\0') return nullptr;
    return stat(path, &status_buffer) == 0 ? &status_buffer : nullptr;
}

int create_dir_file(const char *directory, const char *name, const char *mode) noexcept {
    if (tav::null_argument(directory, name, mode)) return -1;
    return tav::guarded(-1,
                        [&] { return tav::create_file((std::string(directory) + "/" + name).c_str(), mode) ? 0 : -1; });
}

int list_dir(const char *directory, char *name, DIR **handle) noexcept {
    if (tav::null_argument(name, handle)) return -1;
    if (*handle == nullptr && tav::null_argument(directory)) return -1;
    return tav::list_directory(directory, name, *handle) ? 0 : -1;
}

int rfind_file(const char *directory, const char *name) noexcept {
    if (tav::null_argument(directory, name)) return -1;
    return tav::find_listed_entry(directory, name) ? 0 : -1;
}

// A directory that cannot be listed (a null one among them) counts as empty.
int is_empty_dir(const char *directory) noexcept {
    if (tav::null_argument(directory)) return 1;
    return tav::is_empty_directory(directory) ? 1 : 0;
}

void *newspace(uint32_t size) noexcept { return tav::new_zeroed(size); }

char *newstr(const char *text) noexcept {
    if (tav::null_argument(text)) return nullptr;
    return tav::new_text_copy(text);
}

int bufcpy(void *dest, const void *source, int count) noexcept {
    int n = low_16_bits(count);
    if (n > 0 && tav::null_argument(dest, source)) return -1;
    auto *to = static_cast<unsigned char *>(dest);
    auto *from = static_cast<const unsigned char *>(source);
    for (int i = 0; i < n; ++i) to[i] = from[i];  // forward, byte by byte
    return n;
}

int zero_it(void *buffer, int count) noexcept {
    int n = low_16_bits(count);
    if (n > 0 && tav::null_argument(buffer)) return -1;
    if (n > 0) memset(buffer, 0, static_cast<size_t>(n));
    return n;
}

char *asciitime(void) noexcept { return tav::local_time_text(); }

char *path_end(char *path, int mode) noexcept {
    if (tav::null_argument(path)) return nullptr;
    return tav::path_end(path, static_cast<signed char>(mode & 0xFF));
}

int ctobcd(unsigned char *buffer, int count) noexcept {
    if (count <= 0) return 0;
    if (tav::null_argument(buffer)) return -1;
    tav::to_bcd(buffer, count);
    return count;
}

void unix_time_date(unsigned char *buffer, int bcd, int count) noexcept {
    if (tav::null_argument(buffer)) return;
    tav::write_time_date(buffer, (bcd & 0xFF) == 1, count);
}

int append_buf(char *buffer, const char *text, uint32_t room) noexcept {
    if (text == nullptr) {
        tav::start_appending(buffer);  // no buffer: no text is started
        return tav::null_argument(buffer) ? -1 : 0;
    }
    return tav::append_text(text, room) ? 0 : -1;
}

int match_pattern(const char *text, const char *pattern) noexcept {
    if (tav::null_argument(text, pattern)) return -1;
    return tav::match_pattern(text, pattern) ? 0 : -1;
}

int process_linux_cmd(const char *command, char *output, uint32_t *length) noexcept {
    if (tav::null_argument(command, length) || (*length > 0 && tav::null_argument(output))) return -1;
    return tav::run_command(command, output, *length) ? 0 : -1;
}

int strcmpi(const char *a, const char *b) noexcept {
    if (a == nullptr || b == nullptr) return tav::null_order(a, b);
    return tav::compare_ignoring_case(a, b);
}

void strupr(char *text) noexcept {
    if (!tav::null_argument(text)) tav::to_upper_case(text);
}

int ParseNumFromString(const char *text, const char *keyword, int *number) noexcept {
    if (tav::null_argument(text, keyword)) return 0;
    std::optional<int> found = tav::number_after_keyword(text, keyword);
    if (!found) return 0;
    if (number != nullptr) *number = *found;
    return 1;
}

}  // extern "C"
