#include "front/console.hpp"

int main() {
  synova::start_console();
  return 255;
}
