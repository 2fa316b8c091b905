#include "app/command_line_option.h"

#include <cassert>
#include <cstring>

const char* find_option_value(int argc, char** argv, const char* option) {
  assert(option != nullptr && "an option to look for");
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], option) == 0) return argv[i + 1];
  }
  return nullptr;
}
