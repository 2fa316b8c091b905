#include "app/command_line.h"

#include <filesystem>
#include <fstream>

#include "app/option_table.h"
#include "harness/bench_results.h"

const char* const kRunOptionsUsage =
    "Scripted runs:\n"
    "  --frames N          leave after N frames (exit code 0)\n"
    "  --keys STRING       type the characters of STRING, one per frame from the first on\n"
    "  --screenshot F.png  write the last frame to the PNG file F.png (needs --frames)\n"
    "  --print-title       print every window title (FPS / MVPS / MTPS) to standard output\n"
    "  --threads N         evaluate renderer 1's vertices on N threads (0: one per core;\n"
    "                      default 1)\n";

const char* const kModeOptionsUsage =
    "Benchmark and validation:\n"
    "  --bench              measure every renderer for each k, print a table and exit\n"
    "  --bench-renderers L  renderer keys to measure, e.g. 1,2,3,6 (default: all)\n"
    "  --bench-k L          numbers of animated control vertices (default: 0,1,4,8)\n"
    "  --bench-warmup N     frames drawn before measuring each cell (default: 10)\n"
    "  --bench-seconds S    fewest measured seconds per cell and repeat (default: 2)\n"
    "  --bench-min-frames N fewest measured frames per cell and repeat (default: 30)\n"
    "  --bench-repeats N    measurements of every cell, round-robin (default: 3)\n"
    "  --bench-vertex-bound measure in a 1 x 1 viewport: vertex work, no pixels\n"
    "  --results-file F     also write the results to F (.csv or .json)\n"
    "  --validate           compare every renderer's picture with renderer 1 and exit\n";

CommandLine parse_command_line(int argc, char** argv) {
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    const OptionSpec* spec = find_option(argv[i]);
    if (spec == nullptr) continue;
    const char* value = nullptr;
    if (spec->value != nullptr && i + 1 < argc) value = argv[++i];
    std::string error;
    if (!spec->apply(line, value, error)) {
      line.steps.push_back({StartupStep::Kind::kError, error});
      break;
    }
    if (!line.steps.empty() && line.steps.back().kind != StartupStep::Kind::kLoad) break;
  }
  return line;
}

bool check_program_options(const ProgramOptions& options, const VisualizationRegistry& registry,
                           std::string& error) {
  if (!options.run.screenshot.empty() && options.run.frames == 0) {
    error = "--screenshot needs --frames N to know which frame is the last";
    return false;
  }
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
  for (char key : options.bench_options.renderers) {
    if (registry.count(key) == 0) {
      std::string keys;
      for (const auto& entry : registry) keys += std::string(" ") + entry.first;
      error = std::string("--bench-renderers names renderer ") + key +
              ", which does not exist; the renderers are" + keys;
      return false;
    }
  }
  const std::string& file = options.bench_options.results_file;
  if (!file.empty()) {
    if (!results_format_for(file, &error)) return false;
    // Checked now so that a long run does not end without its file; an existing file is
    // opened without truncation, a new one is removed again.
    const bool existed = std::filesystem::exists(file);
    const bool writable = std::ofstream(file, std::ios::app).good();
    if (!existed && writable) std::filesystem::remove(file);
    if (!writable) {
      error = "cannot write results file '" + file + "'";
      return false;
    }
  }
  return true;
}
