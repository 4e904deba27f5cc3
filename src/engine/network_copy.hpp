// A network of its own with the shape and weights of another: for the threads that propagate
// observations side by side, each of which writes its network's vectors.
#pragma once

#include "engine/network.hpp"

namespace synova {

class network_copy {
 public:
  // Raises the out_of_memory fault or std::bad_alloc, holding nothing, when storage cannot be had.
  explicit network_copy(const network& from);
  ~network_copy() { remove_network(n_); }
  network_copy(const network_copy&) = delete;
  network_copy& operator=(const network_copy&) = delete;
  network& get() { return n_; }

 private:
  network n_;
};

}  // namespace synova
