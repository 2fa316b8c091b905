#include "model/written_prefix.h"

#include <algorithm>
#include <cassert>

WrittenPrefix::WrittenPrefix(uint64_t item_count, uint64_t claim_items)
    : item_count_(item_count),
      claim_items_(claim_items),
      claim_count_((item_count + claim_items - 1) / claim_items),
      done_(new std::atomic<uint8_t>[claim_count_]) {
  assert(claim_items > 0 && "claims hold items");
  for (uint64_t c = 0; c < claim_count_; ++c) done_[c].store(0, std::memory_order_relaxed);
}

void WrittenPrefix::finished(uint64_t first) {
  assert(first % claim_items_ == 0 && first < item_count_ && "a claim's first item");
  done_[first / claim_items_].store(1, std::memory_order_release);
  finished_count_.fetch_add(1, std::memory_order_release);
  finished_count_.notify_one();
}

void WrittenPrefix::finish_all() {
  for (uint64_t c = 0; c < claim_count_; ++c) done_[c].store(1, std::memory_order_release);
}

void WrittenPrefix::wait_until(uint64_t items) {
  const uint64_t needed = (std::min(items, item_count_) + claim_items_ - 1) / claim_items_;
  while (cursor_ < needed) {
    if (done_[cursor_].load(std::memory_order_acquire) != 0) {
      ++cursor_;
      continue;
    }
    // Read the count before looking again: a claim finished in between changes the count,
    // so the wait returns at once instead of missing its notification.
    const uint64_t seen = finished_count_.load(std::memory_order_acquire);
    if (done_[cursor_].load(std::memory_order_acquire) != 0) continue;
    finished_count_.wait(seen, std::memory_order_acquire);
  }
}
