// Loading of the MIB version file: one "branch: major.minor" entry per line,
// into three parallel arrays ended by a 0 branch.
#include "mibver/mib_version_db.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "agent/agent_log.h"
#include "tavcommon.h"
#include "util/guard.h"
#include "util/raii.h"

namespace {

constexpr const char *kVersionFileName = "tavobjects.mibver";
constexpr size_t kVersionFileNameRoom = 255;  // the exported name holds at most 254 characters

bool is_white(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }

void skip_white(FILE *file) {
    int c;
    while ((c = getc(file)) != EOF && is_white(c)) {
    }
    if (c != EOF) ungetc(c, file);
}

void skip_line(FILE *file) {
    int c;
    while ((c = getc(file)) != EOF && c != '\n') {
    }
}

bool take(FILE *file, char wanted) {
    int c = getc(file);
    if (c == wanted) return true;
    if (c != EOF) ungetc(c, file);
    return false;
}

// One decimal number as the stream scanner reads "%d": leading white space, an
// optional sign, at least one digit. A number outside 32 bits is refused.
bool read_number(FILE *file, int32_t &number) {
    skip_white(file);
    int c = getc(file);
    bool negative = c == '-';
    if (c == '-' || c == '+') c = getc(file);
    if (!is_digit(c)) {
        if (c != EOF) ungetc(c, file);
        return false;
    }
    int64_t value = 0;
    bool too_large = false;
    for (; is_digit(c); c = getc(file)) {
        if (!too_large) value = value * 10 + (c - '0');
        too_large = too_large || value > INT64_C(1) + INT32_MAX;
    }
    if (c != EOF) ungetc(c, file);
    if (negative) value = -value;
    if (too_large || value < INT32_MIN || value > INT32_MAX) return false;
    number = static_cast<int32_t>(value);
    return true;
}

struct Entry {
    int32_t branch, major, minor;
};

// "%d: %d.%d" and the white space after it: the colon and the dot directly
// after their numbers, white space allowed before each number.
bool read_entry(FILE *file, Entry &entry) {
    if (!read_number(file, entry.branch) || !take(file, ':') || !read_number(file, entry.major) || !take(file, '.') ||
        !read_number(file, entry.minor))
        return false;
    skip_white(file);
    return true;
}

void release_database() {
    free(mibnumarray);
    free(mibmajarray);
    free(mibminarray);
    mibnumarray = mibmajarray = mibminarray = nullptr;
    malloc_mibvers = 0;
    max_mibvers = 0;
}

bool allocate_database() {
    malloc_mibvers = tav::kMibVersionPositions;
    mibnumarray = static_cast<int32_t *>(calloc(tav::kMibVersionPositions, sizeof(int32_t)));
    mibmajarray = static_cast<int32_t *>(calloc(tav::kMibVersionPositions, sizeof(int32_t)));
    mibminarray = static_cast<int32_t *>(calloc(tav::kMibVersionPositions, sizeof(int32_t)));
    return mibnumarray != nullptr && mibmajarray != nullptr && mibminarray != nullptr;
}

bool load(const std::string &path, bool has_directory) {
    std::unique_ptr<FILE, tav::FileCloser> file(has_directory ? fopen(path.c_str(), "r") : nullptr);
    if (file == nullptr) {
        tav::agentlog(stderr, "Opening mib version definition file %s failed\n", path.c_str());
        release_database();
        return false;
    }

    int32_t count = 0;
    int attempt = 0;
    // A read error ends the file as its end does; otherwise a stream that
    // fails (a directory, say) would be tried for ever.
    while (!feof(file.get()) && !ferror(file.get()) && count < tav::kMibVersionPositions - 1) {
        ++attempt;
        Entry entry{};
        if (!read_entry(file.get(), entry)) {
            tav::agentlog(stderr, "Registry mib version file %s: Syntax Error reading line %d\n", path.c_str(),
                          attempt);
            skip_line(file.get());
            skip_white(file.get());
            continue;
        }
        mibnumarray[count] = entry.branch;
        mibmajarray[count] = entry.major;
        mibminarray[count] = entry.minor;
        ++count;
    }
    mibnumarray[count] = mibmajarray[count] = mibminarray[count] = 0;
    max_mibvers = count;
    return true;
}

}  // namespace

namespace tav {

bool load_mib_version_file() {
    release_database();
    if (!allocate_database()) {
        agentlog(stderr, "Failed to create initial version database\n");
        release_database();
        return false;
    }
    // Without a directory there is no file to open.
    bool has_directory = mibconffilename != nullptr;
    std::string path;
    bool named = guarded(false, [&] {
        path = std::string(has_directory ? mibconffilename : "") + "/" + kVersionFileName;
        return true;
    });
    if (!named) {  // no memory for the name
        agentlog(stderr, "Failed to create initial version database\n");
        release_database();
        return false;
    }
    // The exported name is cut to its room; the file is opened by its whole
    // name, so that a cut can never name another file.
    snprintf(mibversfilename, kVersionFileNameRoom, "%s", path.c_str());
    return load(path, has_directory);
}

}  // namespace tav
