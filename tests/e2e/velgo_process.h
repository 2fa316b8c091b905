#pragma once

#include <string>
#include <vector>

// The outcome of one run of a program.
struct ProcessResult {
  int exit_code = -1;  // -1 when it did not exit normally (signal, timeout, no start)
  bool timed_out = false;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs program with args (argv[1..]) and waits at most timeout_seconds for it to end,
// killing it after that. Standard output and error are collected separately.
ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          double timeout_seconds = 120.0);

// The lines of text, without their line ends.
std::vector<std::string> split_lines(const std::string& text);
