// Writes a starting corpus for the registry record target: records as
// log_data writes them, one without items and one with an item of every type.
#include <string>

#include "fuzz_files.h"
#include "registry_record.h"

int main(int argc, char **argv) {
    const std::string dir = fuzzfiles::corpus_dir(argc, argv);
    bool ok = fuzzfiles::write(dir + "/no-items", tavtest::RegistryRecord("objA").id(3).bytes());
    ok =
        fuzzfiles::write(dir + "/every-type", tavtest::every_item_type("objB.3.-1").id(9).index({3, -1}).bytes()) && ok;
    return ok ? 0 : 1;
}
