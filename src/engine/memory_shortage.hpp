// Running out of memory: the step that needed the memory unwinds (its blocks freed, a save's
// temporary file removed); the places that ask for much memory name what it was for, and each
// face reports the failure in its own way.
#pragma once

#include <new>
#include <utility>

namespace synova {

// An allocation failure that says what the memory was to hold.
class memory_shortage : public std::bad_alloc {
 public:
  explicit memory_shortage(const char* held) noexcept : held_(held) {}
  const char* what() const noexcept override { return "out of memory"; }
  // As the report names it: "this network's weights for training".
  const char* held() const noexcept { return held_; }

 private:
  const char* held_;
};

// Runs work(); an allocation failure in it that names nothing yet is named `held`. The name
// given nearest the failure stands.
template <typename Work>
decltype(auto) holding(const char* held, Work&& work) {
  try {
    return std::forward<Work>(work)();
  } catch (const memory_shortage&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw memory_shortage(held);
  }
}

}  // namespace synova
