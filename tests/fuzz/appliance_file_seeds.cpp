// Writes a starting corpus for the appliance settings target: a complete
// file, one with quoting, blanks and comments, one with a key missing, and
// one with a line longer than a read piece.
#include <cstdio>
#include <string>

#include "fuzz_files.h"

int main(int argc, char **argv) {
    const std::string dir = fuzzfiles::corpus_dir(argc, argv);
    const std::string complete =
        "ProductName=Storage Appliance\nProductID=42\nVcdbVersion=3.1\n"
        "VcdbName=vcdb-main\nOsVersion=9.2\nOsName=Foo Linux\n";
    bool ok = fuzzfiles::write(dir + "/complete", complete);
    ok = fuzzfiles::write(dir + "/quoted",
                          "# settings\n  productname = \"Quoted Name\"\nPRODUCTID=-99999999999\n"
                          "vcdbversion='3'\nVcdbName\nOsVersion =\t9 \nOsName=a=b\n1bad=x\nUnknown=y\n") &&
         ok;
    ok = fuzzfiles::write(dir + "/missing", "ProductName=x\nProductID=1\nVcdbVersion=1\nOsName=y\n") && ok;
    ok = fuzzfiles::write(dir + "/long", complete + "OsName=" + std::string(200, 'n') + "\n") && ok;
    return ok ? 0 : 1;
}
