#include "harness/output_capture.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace {

int temporary_file() {
  char name[] = "/tmp/velgo_capture_XXXXXX";
  const int fd = mkstemp(name);
  if (fd >= 0) unlink(name);
  return fd;
}

std::string read_all(int fd) {
  std::string text;
  if (fd < 0 || lseek(fd, 0, SEEK_SET) < 0) return text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, size_t(n));
  }
  return text;
}

void close_if_open(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

std::string lower(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string trimmed(std::string line) {
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
  size_t start = 0;
  while (start < line.size() && std::isspace(static_cast<unsigned char>(line[start]))) ++start;
  return line.substr(start);
}

}  // namespace

OutputCapture::OutputCapture() {
  std::fflush(stdout);
  std::fflush(stderr);
  file_out_ = temporary_file();
  file_err_ = temporary_file();
  saved_out_ = dup(STDOUT_FILENO);
  saved_err_ = dup(STDERR_FILENO);
  if (file_out_ < 0 || file_err_ < 0 || saved_out_ < 0 || saved_err_ < 0 ||
      dup2(file_out_, STDOUT_FILENO) < 0) {
    close_if_open(file_out_);
    close_if_open(file_err_);
    close_if_open(saved_out_);
    close_if_open(saved_err_);
    return;
  }
  if (dup2(file_err_, STDERR_FILENO) < 0) {
    dup2(saved_out_, STDOUT_FILENO);
    close_if_open(file_out_);
    close_if_open(file_err_);
    close_if_open(saved_out_);
    close_if_open(saved_err_);
  }
}

OutputCapture::~OutputCapture() { stop(); }

OutputCapture::Captured OutputCapture::stop() {
  Captured captured;
  if (saved_out_ < 0) return captured;
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(saved_out_, STDOUT_FILENO);
  dup2(saved_err_, STDERR_FILENO);
  close_if_open(saved_out_);
  close_if_open(saved_err_);
  captured.out = read_all(file_out_);
  captured.err = read_all(file_err_);
  close_if_open(file_out_);
  close_if_open(file_err_);
  std::fwrite(captured.out.data(), 1, captured.out.size(), stdout);
  std::fwrite(captured.err.data(), 1, captured.err.size(), stderr);
  std::fflush(stdout);
  std::fflush(stderr);
  return captured;
}

std::string failure_line(const OutputCapture::Captured& captured) {
  std::vector<std::string> lines;
  for (const std::string* text : {&captured.out, &captured.err}) {
    std::istringstream in(*text);
    for (std::string line; std::getline(in, line);) {
      line = trimmed(line);
      if (!line.empty()) lines.push_back(line);
    }
  }
  // A line that announces itself as an error beats one that merely mentions a failure
  // (a file named "missing.vert" in a progress message, say).
  for (const std::string& line : lines)
    if (lower(line).rfind("error", 0) == 0) return line;
  const char* const markers[] = {"error",  "fail",     "not supported", "exceed",
                                 "cannot", "too many", "missing"};
  for (const std::string& line : lines) {
    const std::string l = lower(line);
    if (std::any_of(std::begin(markers), std::end(markers),
                    [&](const char* m) { return l.find(m) != std::string::npos; }))
      return line;
  }
  return lines.empty() ? std::string() : lines.back();
}
