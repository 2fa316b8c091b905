#include "app/option_table.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/command_line.h"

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

std::string quoted(const char* text) { return std::string("\"") + (text ? text : "") + "\""; }

// --- the design's options

bool load_model(CommandLine& line, const char* file, std::string&) {
  // "-f" as the last argument is ignored.
  if (file != nullptr) line.steps.push_back({StartupStep::Kind::kLoad, file});
  return true;
}

bool usage(CommandLine& line, const char*, std::string&) {
  line.steps.push_back({StartupStep::Kind::kUsage, {}});
  return true;
}

bool print_info(CommandLine& line, const char*, std::string&) {
  line.options.print_info = true;
  return true;
}

bool no_reorder(CommandLine& line, const char*, std::string&) {
  line.options.reorder = false;
  return true;
}

// A program path given last has no value and is ignored; the first one given counts.
bool set_path(std::optional<std::string>& path, const char* value) {
  if (value != nullptr && !path) path = value;
  return true;
}

bool arb_directory(CommandLine& line, const char* value, std::string&) {
  return set_path(line.options.programs.arb_directory, value);
}

bool attribute_shader(CommandLine& line, const char* value, std::string&) {
  return set_path(line.options.programs.attribute_shader, value);
}

bool texture_shader(CommandLine& line, const char* value, std::string&) {
  return set_path(line.options.programs.texture_shader, value);
}

bool help(CommandLine& line, const char*, std::string&) {
  line.steps.push_back({StartupStep::Kind::kHelp, {}});
  return true;
}

bool version(CommandLine& line, const char*, std::string&) {
  line.steps.push_back({StartupStep::Kind::kVersion, {}});
  return true;
}

// Beyond any real window or framebuffer, and small enough that W x H x 4 bytes stay sane.
constexpr long kMaxSide = 16384;

bool size(CommandLine& line, const char* value, std::string& error) {
  const char* x = value == nullptr ? nullptr : std::strchr(value, 'x');
  long w = 0, h = 0;
  if (x != nullptr && parse_integer(std::string(value, x).c_str(), 1, kMaxSide, w) &&
      parse_integer(x + 1, 1, kMaxSide, h)) {
    line.options.width = int(w);
    line.options.height = int(h);
    return true;
  }
  error = "--size needs WIDTHxHEIGHT, each from 1 to " + std::to_string(kMaxSide) + ", got " +
          quoted(value);
  return false;
}

bool off_screen(CommandLine& line, const char*, std::string&) {
  line.options.off_screen = true;
  return true;
}

// --- scripted runs

bool parse_count(const char* text, int& value) {
  long v = 0;
  if (!parse_integer(text, 1, INT_MAX, v)) return false;
  value = int(v);
  return true;
}

bool frames(CommandLine& line, const char* value, std::string& error) {
  if (parse_count(value, line.options.run.frames)) return true;
  error = "--frames needs a number of frames from 1 to 2147483647, got " + quoted(value);
  return false;
}

bool keys(CommandLine& line, const char* value, std::string& error) {
  if (value == nullptr) {
    error = "--keys needs a string of keys";
    return false;
  }
  line.options.run.keys = value;
  return true;
}

bool screenshot(CommandLine& line, const char* value, std::string& error) {
  if (value == nullptr || *value == '\0') {
    error = "--screenshot needs a file name";
    return false;
  }
  line.options.run.screenshot = value;
  return true;
}

bool print_title(CommandLine& line, const char*, std::string&) {
  line.options.run.print_title = true;
  return true;
}

bool threads(CommandLine& line, const char* value, std::string& error) {
  long n = 0;
  if (value != nullptr &&
      (std::strcmp(value, "0") == 0 || parse_integer(value, 1, kMaxThreads, n))) {
    line.options.run.threads = unsigned(n);
    return true;
  }
  error = "--threads needs a number of threads from 0 (one per core) to " +
          std::to_string(kMaxThreads) + ", got " + quoted(value);
  return false;
}

// --- benchmark and validation

bool bench(CommandLine& line, const char*, std::string&) {
  line.options.bench = true;
  line.options.given.push_back("--bench");
  return true;
}

bool validate(CommandLine& line, const char*, std::string&) {
  line.options.validate = true;
  line.options.given.push_back("--validate");
  return true;
}

// The common part of the --bench-* options and --results-file: a value is needed, and a
// read value is recorded for the results header.
bool bench_detail(CommandLine& line, const char* name, const char* value, std::string& error,
                  bool (*read)(BenchOptions&, const char*, std::string&)) {
  if (value == nullptr) {
    error = std::string(name) + " needs a value";
    return false;
  }
  if (!read(line.options.bench_options, value, error)) return false;
  line.options.bench_details = true;
  line.options.given.push_back(name);
  line.options.given.push_back(value);
  return true;
}

bool bench_renderers(CommandLine& line, const char* value, std::string& error) {
  return bench_detail(line, "--bench-renderers", value, error,
                      [](BenchOptions& o, const char* v, std::string& e) {
                        std::vector<char> keys;
                        for (const std::string& part : split_commas(v)) {
                          if (part.size() != 1) {
                            e = "--bench-renderers needs single-character renderer keys "
                                "separated by commas, got " +
                                quoted(v);
                            return false;
                          }
                          keys.push_back(part[0]);
                        }
                        o.renderers = keys;
                        return true;
                      });
}

bool bench_k(CommandLine& line, const char* value, std::string& error) {
  return bench_detail(line, "--bench-k", value, error,
                      [](BenchOptions& o, const char* v, std::string& e) {
                        std::vector<int> ks;
                        for (const std::string& part : split_commas(v)) {
                          long k = 0;
                          if (!parse_integer(part.c_str(), 0, kMaxK, k)) {
                            e = "--bench-k needs numbers from 0 to " + std::to_string(kMaxK) +
                                " separated by commas, got " + quoted(v);
                            return false;
                          }
                          ks.push_back(int(k));
                        }
                        o.k_values = ks;
                        return true;
                      });
}

bool bench_warmup(CommandLine& line, const char* value, std::string& error) {
  return bench_detail(line, "--bench-warmup", value, error,
                      [](BenchOptions& o, const char* v, std::string& e) {
                        long n = 0;
                        if (!parse_integer(v, 0, kMaxWarmup, n)) {
                          e = "--bench-warmup needs a number of frames from 0 to " +
                              std::to_string(kMaxWarmup) + ", got " + quoted(v);
                          return false;
                        }
                        o.warmup_frames = int(n);
                        return true;
                      });
}

bool bench_seconds(CommandLine& line, const char* value, std::string& error) {
  return bench_detail(line, "--bench-seconds", value, error,
                      [](BenchOptions& o, const char* v, std::string& e) {
                        errno = 0;
                        char* end = nullptr;
                        const double s = std::strtod(v, &end);
                        if (*v == '\0' || errno != 0 || *end != '\0' || !std::isfinite(s) ||
                            s <= 0.0 || s > kMaxSeconds) {
                          e = "--bench-seconds needs a number of seconds above 0 and at most "
                              "3600, got " +
                              quoted(v);
                          return false;
                        }
                        o.seconds = s;
                        return true;
                      });
}

bool results_file(CommandLine& line, const char* value, std::string& error) {
  return bench_detail(line, "--results-file", value, error,
                      [](BenchOptions& o, const char* v, std::string& e) {
                        if (*v == '\0') {
                          e = "--results-file needs a file name";
                          return false;
                        }
                        o.results_file = v;
                        return true;
                      });
}

constexpr const char* kDesign = "The design's options";
constexpr const char* kScripted = "Window and scripted runs";
constexpr const char* kBench = "Benchmark";
constexpr const char* kValidation = "Validation";
constexpr const char* kOutput = "Output";
constexpr const char* kInformation = "Information";

const OptionSpec kOptions[] = {
    {"-f", "FILE", kDesign, "load the two-scale model FILE", load_model},
    {"-D", nullptr, kDesign, "do not reorder the fine triangles for the vertex cache", no_reorder},
    {"-i", nullptr, kDesign, "print the GL renderer, version, vendor and extensions", print_info},
    {"-h", nullptr, kDesign, "print the usage and exit", usage},
    {"-vp", "DIR", kDesign, "directory of the ARB vertex programs vp_deform<k>.h", arb_directory},
    {"-vsa", "FILE", kDesign, "GLSL vertex shader of the attribute renderer", attribute_shader},
    {"-vst", "FILE", kDesign, "GLSL vertex shader of the vertex texture renderer", texture_shader},
    {"--size", "WxH", kScripted, "window or off-screen surface size (default 800x600)", size},
    {"--off-screen", nullptr, kScripted, "draw off-screen (EGL), with no window system",
     off_screen},
    {"--frames", "N", kScripted, "leave after N frames (exit code 0)", frames},
    {"--keys", "STRING", kScripted, "type the characters of STRING, one per frame", keys},
    {"--threads", "N", kScripted, "renderer 1's evaluation threads (0: one per core)", threads},
    {"--bench", nullptr, kBench, "measure every renderer for each k, print a table, exit", bench},
    {"--bench-renderers", "L", kBench, "renderer keys to measure, e.g. 1,2,3,6", bench_renderers},
    {"--bench-k", "L", kBench, "numbers of animated control vertices (default 0,1,4,8)", bench_k},
    {"--bench-warmup", "N", kBench, "frames drawn before measuring each cell", bench_warmup},
    {"--bench-seconds", "S", kBench, "measured seconds per cell", bench_seconds},
    {"--validate", nullptr, kValidation, "compare every renderer's picture with renderer 1",
     validate},
    {"--results-file", "F", kOutput, "also write the benchmark results to F (.csv or .json)",
     results_file},
    {"--screenshot", "F.png", kOutput, "write the last frame as a PNG (needs --frames)",
     screenshot},
    {"--print-title", nullptr, kOutput, "print every window title to standard output", print_title},
    {"--help", nullptr, kInformation, "list every option and exit", help},
    {"--version", nullptr, kInformation, "print the version and source revision and exit", version},
};

}  // namespace

const OptionSpec* option_table(size_t* count) {
  *count = sizeof kOptions / sizeof kOptions[0];
  return kOptions;
}

const OptionSpec* find_option(const char* word) {
  for (const OptionSpec& spec : kOptions)
    if (std::strcmp(spec.name, word) == 0) return &spec;
  return nullptr;
}
