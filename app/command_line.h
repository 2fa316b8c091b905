#pragma once

#include <string>
#include <vector>

#include "app/program_options.h"
#include "visual/visualization_registry.h"

// What the start-up does, in the order of the command line: load a model ("-f name"),
// print the usage and exit with 0 ("-h"), or stop with a one-line error (a malformed
// option). Nothing is read after a usage or error step.
struct StartupStep {
  enum class Kind { kLoad, kUsage, kError };
  Kind kind = Kind::kLoad;
  std::string text;  // the file of a load, the reason of an error
};

struct CommandLine {
  ProgramOptions options;
  std::vector<StartupStep> steps;
};

// Reads every argument after argv[0] against the one option table. Whole-word matches
// only; any other argument is ignored without a message.
CommandLine parse_command_line(int argc, char** argv);

// After all arguments: a screenshot needs --frames, the benchmark options need --bench,
// the two modes exclude each other, renderer keys must be registered, and the results
// file must have a known extension and be writable. False with a one-line reason.
bool check_program_options(const ProgramOptions& options, const VisualizationRegistry& registry,
                           std::string& error);

// The usage lines of the scripted-run options and of the mode options, printed after the
// command line's own line.
extern const char* const kRunOptionsUsage;
extern const char* const kModeOptionsUsage;
