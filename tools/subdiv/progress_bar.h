#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

// A one-line progress bar on standard error for a step of `total` units, drawn only when
// standard error is a terminal (logs and tests see nothing). advance() may be called from
// any thread; the bar is redrawn at most once per percent.
class ProgressBar {
 public:
  ProgressBar(std::string label, uint64_t total);
  ~ProgressBar();  // finishes the line
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void advance(uint64_t units);

 private:
  void draw(int percent);
  std::string label_;
  uint64_t total_;
  bool shown_;
  std::atomic<uint64_t> done_{0};
  std::atomic<int> drawn_{-1};
};
