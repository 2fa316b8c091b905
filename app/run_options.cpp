#include "app/run_options.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

const char* const kRunOptionsUsage =
    "Scripted runs:\n"
    "  --frames N          leave after N frames (exit code 0)\n"
    "  --keys STRING       type the characters of STRING, one per frame from the first on\n"
    "  --screenshot F.png  write the last frame to the PNG file F.png (needs --frames)\n"
    "  --print-title       print every window title (FPS / MVPS / MTPS) to standard output\n"
    "  --threads N         evaluate renderer 1's vertices on N threads (0: one per core;\n"
    "                      default 1)\n";

namespace {

bool parse_count(const char* text, int& value) {
  if (text == nullptr || *text == '\0') return false;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || v < 1 || v > INT_MAX) return false;
  value = int(v);
  return true;
}

}  // namespace

int parse_run_option(int argc, char** argv, int& i, RunOptions& options, std::string& error) {
  const char* arg = argv[i];
  const bool has_value = i + 1 < argc;
  if (std::strcmp(arg, "--frames") == 0) {
    if (!has_value || !parse_count(argv[i + 1], options.frames)) {
      error = std::string("--frames needs a number of frames from 1 to 2147483647, got \"") +
              (has_value ? argv[i + 1] : "") + "\"";
      return -1;
    }
    ++i;
    return 1;
  }
  if (std::strcmp(arg, "--keys") == 0) {
    if (!has_value) {
      error = "--keys needs a string of keys";
      return -1;
    }
    options.keys = argv[++i];
    return 1;
  }
  if (std::strcmp(arg, "--screenshot") == 0) {
    if (!has_value || argv[i + 1][0] == '\0') {
      error = "--screenshot needs a file name";
      return -1;
    }
    options.screenshot = argv[++i];
    return 1;
  }
  if (std::strcmp(arg, "--threads") == 0) {
    int threads = 0;
    const bool zero = has_value && std::strcmp(argv[i + 1], "0") == 0;
    if (!has_value ||
        (!zero && (!parse_count(argv[i + 1], threads) || threads > int(kMaxThreads)))) {
      error = std::string("--threads needs a number of threads from 0 (one per core) to ") +
              std::to_string(kMaxThreads) + ", got \"" + (has_value ? argv[i + 1] : "") + "\"";
      return -1;
    }
    options.threads = unsigned(threads);
    ++i;
    return 1;
  }
  if (std::strcmp(arg, "--print-title") == 0) {
    options.print_title = true;
    return 1;
  }
  return 0;
}

bool check_run_options(const RunOptions& options, std::string& error) {
  if (!options.screenshot.empty() && options.frames == 0) {
    error = "--screenshot needs --frames N to know which frame is the last";
    return false;
  }
  return true;
}
