// Telling files apart by what they are: a regular file by its device and inode, a name that
// opens nothing yet by the path its directory resolves to.
#include "cli/named_files.hpp"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "cli/options.hpp"

namespace synova::cli {

namespace {

// What a name stands for, as far as destroying it goes; nothing for a file nothing can destroy
// (a device, a FIFO, standard input) or that cannot be made (a missing directory).
struct identity {
  enum class kind { none, standard_output, existing, future } what = kind::none;
  dev_t device = 0;
  ino_t inode = 0;
  std::string path;

  bool same_as(const identity& other) const {
    if (what == kind::none || what != other.what) return false;
    if (what == kind::existing) return device == other.device && inode == other.inode;
    return what == kind::standard_output || path == other.path;
  }
};

identity identify(const std::string& name, bool output) {
  identity id;
  if (name == "-") {
    if (output) id.what = identity::kind::standard_output;
    return id;
  }
  struct stat st;
  if (stat(name.c_str(), &st) == 0) {
    if (S_ISREG(st.st_mode)) {
      id.what = identity::kind::existing;
      id.device = st.st_dev;
      id.inode = st.st_ino;
    }
    return id;
  }
  const std::size_t slash = name.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : name.substr(0, slash + 1);
  char resolved[PATH_MAX];
  if (realpath(directory.c_str(), resolved) == nullptr) return id;
  id.what = identity::kind::future;
  id.path = std::string(resolved) + "/" + (slash == std::string::npos ? name : name.substr(slash + 1));
  return id;
}

}  // namespace

std::string shown_input(const std::string& name) { return name == "-" ? "standard input" : name; }

std::string shown_output(const std::string& name) { return name == "-" ? "standard output" : name; }

std::string reason(int error) { return std::generic_category().message(error); }

void refuse_shared_files(std::initializer_list<named_file> files) {
  std::vector<std::pair<const named_file*, identity>> before;
  for (const named_file& file : files) {
    if (!file.name) continue;
    identity id = identify(*file.name, file.output);
    if (file.output) {
      for (const auto& [earlier, earlier_id] : before) {
        if (earlier->role == file.may_be || !id.same_as(earlier_id)) continue;
        throw input_error(std::string(file.role) + " and " + std::string(earlier->role) + " name the same file, " +
                          shown_output(*file.name));
      }
    }
    before.emplace_back(&file, std::move(id));
  }
}

bool same_existing_file(const std::string& a, const std::string& b) {
  const identity first = identify(a, false);
  return first.what == identity::kind::existing && first.same_as(identify(b, false));
}

}  // namespace synova::cli
