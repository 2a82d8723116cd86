/*
 * Builds one small registry tree under the scratch directory, with records from the test builder,
 * and hands out its path.
 */
#include "registry_fixture.h"

#include <sys/stat.h>

#include <cstdlib>

#include "fuzz_files.h"
#include "registry_record.h"

namespace fuzzfiles {

std::string registry_record(const std::string &name, int64_t mailbox) {
    return tavtest::every_item_type("object.3.-1").name(name).mailbox(mailbox).id(9).index({3, -1}).bytes();
}

const std::string &registry_dir(int64_t mailbox) {
    // Runs on the first call only: that call's mailbox goes into the records, and later calls get
    // the same tree whatever they pass.
    static const std::string dir = [mailbox] {
        std::string path = scratch_dir() + "/registry";
        bool ok = mkdir(path.c_str(), 0700) == 0;
        // agentF gets a directory but no records.
        for (const char *agent : {"agentA", "agentB", "agentF"})
            ok = mkdir((path + "/" + agent).c_str(), 0700) == 0 && ok;
        ok = write(path + "/agentA/objB", registry_record("agentA/objB", mailbox)) && ok;
        ok = write(path + "/agentA/objC.3", registry_record("agentA/objC.3", mailbox)) && ok;
        // Keeps mailbox 1 whatever the caller passed, unlike agentA's two records.
        ok = write(path + "/agentB/x", registry_record("agentB/x", 1)) && ok;
        if (!ok) abort();
        return path;
    }();
    return dir;
}

bool write_file(const std::string &path, const std::string &bytes) { return write(path, bytes); }

}  // namespace fuzzfiles
