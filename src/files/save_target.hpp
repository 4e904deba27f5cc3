// What a name given for saving stands for, decided by what it opens and never by its text: one
// of the program's own open descriptors (/dev/stdout, /dev/fd/N, /proc/self/fd/N), written
// through as a shell redirection writes; a device, FIFO or socket, written in place; or a
// regular file, existing or new, replaced through a temporary file beside it.
#pragma once

#include <sys/stat.h>

#include <string>

namespace synova {

struct save_target {
  enum class kind {
    refused,     // nothing can be written there (a directory, no such directory, no permission)
    descriptor,  // fd: one of the program's own descriptors, open for writing; it stays open
    in_place,    // fd: opened here for writing; the caller closes it
    regular,     // path: the regular file to replace or create
  };
  kind what = kind::refused;
  int fd = -1;
  std::string path;       // regular: symbolic links followed to the path a plain open would write
  bool exists = false;    // regular: a file is there now
  struct stat status {};  // regular and existing: its mode and owner, to be kept
};

// Opens nothing that is left open unless the answer is in_place; creates nothing. errno tells
// why a name is refused.
save_target find_save_target(const std::string& name);

// The directory part of a path with its final slash ("" for a name alone).
std::string directory_part(const std::string& path);

}  // namespace synova
