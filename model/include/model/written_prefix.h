#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

// How far a parallel evaluation has written: claims of claim_items items, finished by any
// thread in any order; the one consumer waits until a prefix of the items is written.
class WrittenPrefix {
 public:
  WrittenPrefix(uint64_t item_count, uint64_t claim_items);

  // The claim starting at item first is written (release); any thread.
  void finished(uint64_t first);

  // Every claim written, for an evaluation that ran before its consumer; any thread.
  void finish_all();

  // Returns once items [0, min(items, item_count)) are written (acquire); one thread only.
  // Sleeps while it waits, so the writers keep every core.
  void wait_until(uint64_t items);

 private:
  uint64_t item_count_, claim_items_, claim_count_;
  std::unique_ptr<std::atomic<uint8_t>[]> done_;
  std::atomic<uint64_t> finished_count_{0};
  uint64_t cursor_ = 0;  // claims [0, cursor_) known written; the consumer's own
};
