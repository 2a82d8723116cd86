/*
 * The constructor does all the work, in order: it opens the new directory to every user, copies
 * the program, then copies the libraries that ldd resolves outside the system directories. A
 * failed chmod, copy or ldd throws, and dir_, already built by then, removes what was copied.
 */
#include "other_user.h"

#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace tavtest {
namespace {

namespace fs = std::filesystem;

// Libraries in these directories every user can load already.
bool in_system_directory(const std::string &path) {
    // The trailing slash keeps a path such as /library/x.so from matching.
    for (const char *dir : {"/lib/", "/lib64/", "/usr/lib/", "/usr/lib64/"})
        if (path.rfind(dir, 0) == 0) return true;
    return false;
}

// The file copied to dir under name, readable and runnable by everyone.
std::string copy_into(const std::string &dir, const std::string &file, const std::string &name) {
    std::string target = dir + "/" + name;
    fs::copy_file(file, target, fs::copy_options::overwrite_existing);
    if (chmod(target.c_str(), 0755) != 0) throw std::runtime_error("chmod " + target);
    return target;
}

}  // namespace

ProgramCopy::ProgramCopy(const std::string &program, const std::string &parent) : dir_(parent) {
    std::string source = program.find('/') != std::string::npos ? program : self_dir() + "/" + program;
    if (chmod(dir_.path().c_str(), 0755) != 0) throw std::runtime_error("chmod " + dir_.path());
    path_ = copy_into(dir_.path(), source, fs::path(source).filename().string());

    // ldd's lines for resolved libraries: "\tNAME => PATH (ADDRESS)"; PATH may hold blanks.
    Result listing = run({"ldd", source});
    if (listing.status != 0) throw std::runtime_error("ldd " + source + ": " + listing.err);
    std::istringstream lines(listing.out);
    bool copied = false;
    for (std::string line; std::getline(lines, line);) {
        // In "\tliba.so => /b/liba.so (0x7f)" arrow is 8 and address 22, so the path is the 10
        // characters from 12. The search for " (" runs from the end because a path may hold one
        // too.
        size_t arrow = line.find(" => /"), address = line.rfind(" (");
        if (arrow == std::string::npos || address == std::string::npos || address < arrow) continue;
        std::string name = line.substr(0, arrow), path = line.substr(arrow + 4, address - arrow - 4);
        name.erase(0, name.find_first_not_of(" \t"));
        if (in_system_directory(path)) continue;
        // The copy takes the name left of the arrow, which is what the loader looks for in
        // LD_LIBRARY_PATH.
        copy_into(dir_.path(), path, name);
        copied = true;
    }
    if (copied) environment_.push_back("LD_LIBRARY_PATH=" + dir_.path());
}

}  // namespace tavtest
