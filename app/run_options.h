#pragma once

#include <string>

// Options for scripted runs, beyond the benchmark's own single-dash options.
struct RunOptions {
  int frames = 0;            // leave after this many frames; 0 runs until Escape
  std::string keys;          // typed one per frame from the first frame on
  std::string screenshot;    // PNG written from the back buffer of the last frame
  bool print_title = false;  // every window title also goes to standard output
  unsigned threads = 1;      // CPU renderer's evaluation threads; 0 = one per core
};

// Beyond any machine this runs on, and far below what would exhaust the process.
constexpr unsigned kMaxThreads = 1024;

// The usage lines of the scripted-run options, printed after the benchmark's own two.
extern const char* const kRunOptionsUsage;

// Reads the scripted-run option at argv[i], if it is one, advancing i over its value.
// Returns 1 when one was read, 0 when argv[i] is none of them, -1 when it is malformed
// (error then holds a one-line reason). A "--frames" needs a count from 1 to 2^31 - 1,
// "--threads" a count from 0 to kMaxThreads, "--keys" and "--screenshot" need a following
// argument.
int parse_run_option(int argc, char** argv, int& i, RunOptions& options, std::string& error);

// After all arguments: a screenshot needs a last frame. Returns false with a reason.
bool check_run_options(const RunOptions& options, std::string& error);
