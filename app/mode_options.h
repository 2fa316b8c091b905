#pragma once

#include <string>
#include <vector>

// The long options of the benchmark and validation modes.
struct ModeOptions {
  bool bench = false;
  bool validate = false;
  std::vector<char> renderers;            // empty: every registered renderer
  std::vector<int> k_values{0, 1, 4, 8};  // animated control vertices per cell
  int warmup_frames = 10;                 // a few frames settle caches and first-use costs
  double seconds = 2.0;                   // measured time per cell
  std::string results_file;               // .csv or .json; empty writes no file
  bool bench_details = false;             // a --bench-* or --results-file option was given
  std::vector<std::string> given;         // the mode options as typed, for the results header
};

// The options of the process, filled by the shell's option loop.
ModeOptions& mode_options();

// The usage lines of the mode options.
extern const char* const kModeOptionsUsage;

// Reads the mode option at argv[i], if it is one, advancing i over its value. Returns 1
// when one was read, 0 when argv[i] is none of them, -1 when it is malformed (error then
// holds a one-line reason naming the option and the value).
int parse_mode_option(int argc, char** argv, int& i, ModeOptions& options, std::string& error);

// After all arguments: the benchmark options need --bench, the two modes exclude each
// other, renderer keys must be registered, and the results file must have a known
// extension and be writable. False with a reason.
bool check_mode_options(const ModeOptions& options, std::string& error);
