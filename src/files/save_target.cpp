// Telling what a save's name stands for. The name is opened (without creating or truncating)
// and the file it opens decides; only the program's own descriptors are recognised before that,
// by the directory their names resolve to, since opening one anew would start a second
// file position (over the start of a log that standard output appends to, say).
#include "files/save_target.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>

namespace synova {

namespace {

bool all_digits(std::string_view text) {
  if (text.empty() || text.size() > 9) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// /proc/<this process>/fd, or /proc/<this process>/task/<a thread>/fd.
bool own_descriptor_directory(std::string_view directory) {
  const std::string own = "/proc/" + std::to_string(getpid());
  if (!directory.starts_with(own)) return false;
  directory.remove_prefix(own.size());
  if (directory == "/fd") return true;
  constexpr std::string_view task = "/task/";
  if (!directory.starts_with(task) || !directory.ends_with("/fd")) return false;
  directory.remove_prefix(task.size());
  directory.remove_suffix(3);
  return all_digits(directory);
}

// True, with the descriptor's number in fd, when the path's last component is a number and
// the directory it is in resolves to this process's descriptor directory.
bool in_own_descriptor_directory(const std::string& path, int& fd) {
  const std::size_t slash = path.rfind('/');
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (!all_digits(base)) return false;
  const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  char resolved[PATH_MAX];
  if (realpath(directory.c_str(), resolved) == nullptr || !own_descriptor_directory(resolved)) return false;
  fd = std::atoi(base.c_str());
  return true;
}

// Follows the name's symbolic links (a link's text taken from the link's own directory) until
// an entry of this process's descriptor directory: its number, or -1 when the chain ends
// elsewhere.
int own_descriptor(const std::string& name) {
  std::string path = name;
  for (int depth = 0; depth < 40; ++depth) {
    int fd = -1;
    if (in_own_descriptor_directory(path, fd)) return fd;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return -1;
    char link[PATH_MAX];
    const ssize_t length = readlink(path.c_str(), link, sizeof link);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof link) return -1;
    const std::string text(link, static_cast<std::size_t>(length));
    path = text.front() == '/' ? text : directory_part(path) + text;
  }
  return -1;
}

// Follows symbolic links to the path a plain open would write. Empty when the chain cannot be
// followed.
std::string final_target(const std::string& name) {
  std::string path = name;
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return errno == ENOENT ? path : std::string();
    if (!S_ISLNK(st.st_mode)) return path;
    std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t length = readlink(path.c_str(), link.data(), link.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= link.size()) {
      if (length >= 0) errno = ENAMETOOLONG;
      return std::string();
    }
    link.resize(static_cast<std::size_t>(length));
    path = link.front() == '/' ? link : directory_part(path) + link;
  }
  errno = ELOOP;
  return std::string();
}

}  // namespace

std::string directory_part(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

save_target find_save_target(const std::string& name) {
  save_target target;
  if (name.empty()) {
    errno = ENOENT;
    return target;
  }

  const int own = own_descriptor(name);
  if (own >= 0) {
    const int flags = fcntl(own, F_GETFL);
    if (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY) {
      target.what = save_target::kind::descriptor;
      target.fd = own;
    } else if (flags >= 0) {
      errno = EBADF;
    }
    return target;
  }

  // A FIFO's open waits for its reader, as a shell redirection's does.
  const int fd = ::open(name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 && errno != ENOENT) return target;
  if (fd >= 0) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
      const int error = errno;
      ::close(fd);
      errno = error;
      return target;
    }
    if (!S_ISREG(st.st_mode)) {
      target.what = save_target::kind::in_place;
      target.fd = fd;
      return target;
    }
    ::close(fd);
    target.exists = true;
    target.status = st;
  }
  target.path = final_target(name);
  if (!target.path.empty()) target.what = save_target::kind::regular;
  return target;
}

}  // namespace synova
