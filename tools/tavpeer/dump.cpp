// `tavpeer dump`: registry files decoded, one line per object and per item.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "commands.h"
#include "output.h"
#include "registry_view.h"
#include "text_escape.h"

namespace tavpeer {
namespace {

// Agents keep their files one or two levels down; deeper trees are not theirs.
constexpr int kMaxDepth = 8;

struct Totals {
    int objects = 0, malformed = 0;
    Listing out;
};

// follow_links: false for the files of a walk, which were seen as plain files
// and must not become a link before they are opened.
void print_object(const std::string &file, Totals &totals, bool follow_links) {
    ObjectResult result = load_object_file(file, follow_links);
    if (!result.object) {
        ++totals.malformed;
        totals.out.add("malformed %s: %s\n", escape(file).c_str(), result.error.c_str());
        return;
    }
    ++totals.objects;
    const ObjectView &o = *result.object;
    totals.out.add("object %s file=%s path=%s mailbox=%lld id=%u index=[%s] items=%u data=%u size=%u\n",
                   escape(o.name).c_str(), escape(file).c_str(), escape(o.path).c_str(),
                   static_cast<long long>(o.header.mailbox), o.header.id, dotted(o.index).c_str(), o.header.item_count,
                   o.header.data_size, o.header.total_size);
    for (const ItemView &item : o.items) {
        const RegistryItem &r = item.record;
        totals.out.add("  [%u] %s %s %s %s%s size=%u = %s\n", item.number, escape(item.name).c_str(),
                       type_name(r.type).c_str(), state_name(r.state).c_str(), access_name(r.access).c_str(),
                       r.handler != nullptr ? " handler" : "", r.size, format_value(o, item).c_str());
        if (!item.problem.empty()) totals.out.add("  ! [%u] %s\n", item.number, item.problem.c_str());
    }
}

void walk(const std::string &directory, int depth, Totals &totals) {
    std::vector<std::string> names;
    std::error_code error;
    std::filesystem::directory_iterator it(directory, error), end;
    for (; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        if (!name.empty() && name[0] != '.') names.push_back(name);
    }
    if (error) {
        ++totals.malformed;
        totals.out.add("unreadable %s: %s\n", escape(directory).c_str(), error.message().c_str());
        return;
    }
    // cpu.2 before cpu.10: numbers in names compare as numbers.
    std::sort(names.begin(), names.end(),
              [](const std::string &a, const std::string &b) { return strverscmp(a.c_str(), b.c_str()) < 0; });
    for (const std::string &name : names) {
        std::string path = directory + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            if (depth < kMaxDepth) walk(path, depth + 1, totals);
        } else if (S_ISREG(st.st_mode)) {
            print_object(path, totals, false);
        }
    }
}

}  // namespace

int dump(const std::string &where) {
    struct stat st;
    if (stat(where.c_str(), &st) != 0) {
        complain("%s: no such file or directory", where.c_str());
        return kExitError;
    }
    Totals totals;
    if (S_ISDIR(st.st_mode))
        walk(where, 0, totals);
    else
        print_object(where, totals, true);  // a file named by the operator
    totals.out.add("%d objects, %d malformed\n", totals.objects, totals.malformed);
    if (!totals.out.flush()) {
        complain("cannot write the listing: %s", std::strerror(errno));
        return kExitError;
    }
    return totals.malformed == 0 ? kExitOk : kExitNak;
}

}  // namespace tavpeer
