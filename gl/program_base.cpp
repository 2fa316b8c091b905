#include "gl/program_base.h"

#include <cassert>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

bool ProgramBase::read_program_text(const char* path, std::string* text) {
  assert(path != nullptr && text != nullptr && "read_program_text needs a path and a result");
  std::error_code ec;
  // Only a regular file: a directory opens as a stream but reads as nothing, a device such
  // as /dev/zero never ends and a named pipe without a writer would block the open.
  std::ifstream in;
  if (std::filesystem::is_regular_file(path, ec)) in.open(path);
  if (!in.is_open()) {
    std::fprintf(stderr, "Can't open %s\n", path);
    return false;
  }
  text->clear();
  // Lines are read whole whatever their length (a 254-character cap would either split a
  // program token or stop the reading short), and reading ends at the end of the file.
  std::string line;
  do {
    std::getline(in, line);
    if (in.bad()) break;
    text->append(line);
    text->push_back('\n');
  } while (!in.eof());
  return true;
}

bool ProgramBase::load_file(const char* path) {
  std::string text;
  if (!read_program_text(path, &text)) return false;
  return load(text.c_str());
}
