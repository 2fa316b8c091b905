#include "gl/program_base.h"

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

bool ProgramBase::read_program_text(const char* path, std::string* text) {
  assert(path != nullptr && text != nullptr && "read_program_text needs a path and a result");
  std::error_code ec;
  // Only a regular file: a directory opens as a stream but reads as nothing, a device such
  // as /dev/zero never ends and a named pipe without a writer would block the open.
  const bool regular = std::filesystem::is_regular_file(path, ec);
  std::FILE* file = regular ? std::fopen(path, "rb") : nullptr;
  if (file == nullptr) {
    const std::string why = regular                             ? std::strerror(errno)
                            : ec                                ? ec.message()
                            : std::filesystem::exists(path, ec) ? "not a regular file"
                                                                : std::strerror(ENOENT);
    std::fprintf(stderr, "Can't open %s\n", path);
    std::fprintf(stderr, "Reason: %s.\n", why.c_str());
    return false;
  }
  std::string bytes;
  char chunk[4096];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
  const int read_error = std::ferror(file) != 0 ? errno : 0;
  std::fclose(file);
  if (read_error != 0) {
    std::fprintf(stderr, "Error: reading %s failed: %s.\n", path, std::strerror(read_error));
    return false;
  }
  // The text goes to GL as one NUL-terminated string: a NUL would silently cut it.
  const size_t nul = bytes.find('\0');
  if (nul != std::string::npos) {
    std::fprintf(stderr, "Error: %s holds a NUL byte at offset %zu; a program file is text.\n",
                 path, nul);
    return false;
  }
  // Every line ends with one line feed; after a final line feed the empty piece that
  // follows is one more, empty line.
  *text = std::move(bytes);
  text->push_back('\n');
  return true;
}

bool ProgramBase::load_file(const char* path) {
  std::string text;
  if (!read_program_text(path, &text)) return false;
  return load(text.c_str());
}
