#include "tools/subdiv/progress_bar.h"

#include <unistd.h>

#include <algorithm>

ProgressBar::ProgressBar(std::string label, uint64_t total)
    : label_(std::move(label)), total_(std::max<uint64_t>(total, 1)), shown_(isatty(2) == 1) {
  if (shown_) draw(0);
}

ProgressBar::~ProgressBar() {
  if (!shown_) return;
  draw(100);
  std::fputc('\n', stderr);
}

void ProgressBar::advance(uint64_t units) {
  if (!shown_) return;
  const uint64_t done = done_.fetch_add(units, std::memory_order_relaxed) + units;
  const int percent = static_cast<int>(std::min<uint64_t>(100, done * 100 / total_));
  int drawn = drawn_.load(std::memory_order_relaxed);
  // Only the thread that moves the mark draws, so lines never interleave.
  while (percent > drawn) {
    if (drawn_.compare_exchange_weak(drawn, percent)) {
      draw(percent);
      return;
    }
  }
}

void ProgressBar::draw(int percent) {
  constexpr int kWidth = 40;
  char bar[kWidth + 1];
  const int filled = percent * kWidth / 100;
  for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
  bar[kWidth] = '\0';
  std::fprintf(stderr, "\r%-28s [%s] %3d%%", label_.c_str(), bar, percent);
  std::fflush(stderr);
}
