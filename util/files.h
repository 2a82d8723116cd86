// Files and directories: the operations behind the file utilities of the C
// interface, for the library's own use as well.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <string>

namespace tav {

// Removes the entry at path, walking its directories as root may
// (trusted_path.h); true when nothing is there afterwards.
bool remove_file(const char *path);
// Removes the entry at path and, for a directory, everything in it, links as
// links; true when nothing is left of it. The registry directory itself is
// spared and counts as removed.
bool remove_tree(const char *path) noexcept;

// Runs /bin/cp for everything in source_dir (the shell's * expansion) into
// dest_dir, or for one file; true once cp ran, whatever it did, false when
// it could not be started or its command line would be too long.
bool copy_directory_contents(const char *source_dir, const char *dest_dir);
bool copy_file(const char *source, const char *dest);

// Whether the directory has an entry of this name, "." and ".." included.
bool find_entry(const char *directory, const char *name);
// Whether list_directory lists an entry of this name.
bool find_listed_entry(const char *directory, const char *name);
// The next entry but "." and ".." of the listing in handle, opened on
// directory when handle is null, copied into name (room for NAME_MAX + 1);
// at the end the listing is closed and handle set back to null (false);
// false as well when the directory cannot be opened.
bool list_directory(const char *directory, char *name, DIR *&handle);
// Whether the directory lists no entry but "." and "..", or cannot be listed.
bool is_empty_directory(const char *directory);

// mkdir with mode (less the umask) for every component of path above its last
// "/", from the top, and for path itself when whole; components that exist
// are left as they are. Failures show in what the caller does next.
void make_directories(std::string path, bool whole, mode_t mode);
// The same with mode 0700; without memory for the copy of path, nothing.
void create_dir(const char *path, bool whole) noexcept;
// Makes the directories above path (create_dir), then opens path with
// fopen's mode and closes it again: true when it opened.
bool create_file(const char *path, const char *mode);

}  // namespace tav
