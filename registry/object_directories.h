// The directories of registry objects that this process has made: create_obj
// makes an object's directory the first time it is named, not at every call,
// and a write that finds such a directory gone makes it again.
#pragma once

namespace tav {

// Makes the directory part of an object's path and the directories above it
// (mode 0700, as create_dir does) unless this process made it already. A path
// without '/' has none. Failures show when the object is written.
void make_object_directory(const char *path);

// For a write that found the directory of path missing: makes it again if it
// is one that make_object_directory made (or tried to make). True when it
// was, so that the write is worth trying once more.
bool make_object_directory_again(const char *path);

}  // namespace tav
