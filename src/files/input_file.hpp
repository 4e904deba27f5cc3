// A text file opened for reading by the name the user typed. A directory counts as a file
// that cannot be opened: it holds no text.
#pragma once

#include <string>

namespace synova {

class input_file {
 public:
  explicit input_file(const std::string& name);
  ~input_file();
  input_file(const input_file&) = delete;
  input_file& operator=(const input_file&) = delete;

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// Why a name cannot be opened for reading, in the system's words ("No such file or directory").
std::string open_failure(const std::string& name);

}  // namespace synova
