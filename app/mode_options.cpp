#include "app/mode_options.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/bench_results.h"
#include "app/visualization_registry.h"

const char* const kModeOptionsUsage =
    "Benchmark and validation:\n"
    "  --bench              measure every renderer for each k, print a table and exit\n"
    "  --bench-renderers L  renderer keys to measure, e.g. 1,2,3,6 (default: all)\n"
    "  --bench-k L          numbers of animated control vertices (default: 0,1,4,8)\n"
    "  --bench-warmup N     frames drawn before measuring each cell (default: 10)\n"
    "  --bench-seconds S    measured seconds per cell (default: 2)\n"
    "  --results-file F     also write the results to F (.csv or .json)\n"
    "  --validate           compare every renderer's picture with renderer 1 and exit\n";

namespace {

// Largest k accepted: far beyond any renderer's limit, small enough to keep a cell finite.
constexpr long kMaxK = 1 << 20;
constexpr long kMaxWarmup = 1000000;
constexpr double kMaxSeconds = 3600.0;

bool parse_integer(const char* text, long low, long high, long& value) {
  if (text == nullptr || *text == '\0' || std::isspace(static_cast<unsigned char>(*text)))
    return false;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || v < low || v > high) return false;
  value = v;
  return true;
}

std::vector<std::string> split_commas(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    parts.push_back(text.substr(start, comma == std::string::npos ? comma : comma - start));
    if (comma == std::string::npos) return parts;
    start = comma + 1;
  }
}

std::string quoted(const char* text) { return std::string("\"") + text + "\""; }

}  // namespace

ModeOptions& mode_options() {
  static ModeOptions options;
  return options;
}

int parse_mode_option(int argc, char** argv, int& i, ModeOptions& options, std::string& error) {
  const std::string arg = argv[i];
  const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
  if (arg == "--bench" || arg == "--validate") {
    (arg == "--bench" ? options.bench : options.validate) = true;
    options.given.push_back(arg);
    return 1;
  }
  if (arg != "--bench-renderers" && arg != "--bench-k" && arg != "--bench-warmup" &&
      arg != "--bench-seconds" && arg != "--results-file")
    return 0;
  if (value == nullptr) {
    error = arg + " needs a value";
    return -1;
  }
  if (arg == "--bench-renderers") {
    std::vector<char> keys;
    for (const std::string& part : split_commas(value)) {
      if (part.size() != 1) {
        error =
            arg + " needs single-character renderer keys separated by commas, got " + quoted(value);
        return -1;
      }
      keys.push_back(part[0]);
    }
    options.renderers = keys;
  } else if (arg == "--bench-k") {
    std::vector<int> ks;
    for (const std::string& part : split_commas(value)) {
      long k = 0;
      if (!parse_integer(part.c_str(), 0, kMaxK, k)) {
        error = arg + " needs numbers from 0 to " + std::to_string(kMaxK) +
                " separated by commas, got " + quoted(value);
        return -1;
      }
      ks.push_back(int(k));
    }
    options.k_values = ks;
  } else if (arg == "--bench-warmup") {
    long n = 0;
    if (!parse_integer(value, 0, kMaxWarmup, n)) {
      error = arg + " needs a number of frames from 0 to " + std::to_string(kMaxWarmup) + ", got " +
              quoted(value);
      return -1;
    }
    options.warmup_frames = int(n);
  } else if (arg == "--bench-seconds") {
    errno = 0;
    char* end = nullptr;
    const double s = std::strtod(value, &end);
    if (*value == '\0' || errno != 0 || *end != '\0' || !std::isfinite(s) || s <= 0.0 ||
        s > kMaxSeconds) {
      error = arg + " needs a number of seconds above 0 and at most 3600, got " + quoted(value);
      return -1;
    }
    options.seconds = s;
  } else {
    if (*value == '\0') {
      error = arg + " needs a file name";
      return -1;
    }
    options.results_file = value;
  }
  options.bench_details = true;
  options.given.push_back(arg);
  options.given.push_back(value);
  ++i;
  return 1;
}

bool check_mode_options(const ModeOptions& options, std::string& error) {
  if (options.bench_details && !options.bench) {
    error =
        "--bench-renderers, --bench-k, --bench-warmup, --bench-seconds and --results-file "
        "need --bench";
    return false;
  }
  if (options.bench && options.validate) {
    error = "--bench and --validate cannot be combined; run them one after the other";
    return false;
  }
  for (char key : options.renderers) {
    if (visualization_registry().count(key) == 0) {
      std::string keys;
      for (const auto& entry : visualization_registry()) keys += std::string(" ") + entry.first;
      error = std::string("--bench-renderers names renderer ") + key +
              ", which does not exist; the renderers are" + keys;
      return false;
    }
  }
  if (!options.results_file.empty()) {
    if (!results_format_for(options.results_file, &error)) return false;
    // Checked now so that a long run does not end without its file; an existing file is
    // opened without truncation, a new one is removed again.
    const bool existed = std::filesystem::exists(options.results_file);
    const bool writable = std::ofstream(options.results_file, std::ios::app).good();
    if (!existed && writable) std::filesystem::remove(options.results_file);
    if (!writable) {
      error = "cannot write results file '" + options.results_file + "'";
      return false;
    }
  }
  return true;
}
