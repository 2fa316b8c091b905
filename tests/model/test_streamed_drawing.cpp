// Drawing while the vertices are evaluated: the faces cut into runs, each with the prefix of
// vertices it needs, and the written prefix that tells the drawing thread how far they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <initializer_list>
#include <thread>
#include <vector>

#include "model/face_batches.h"
#include "model/written_prefix.h"

namespace {

std::vector<Triangle> faces_of(std::initializer_list<std::array<int32_t, 3>> list) {
  std::vector<Triangle> out;
  for (const auto& f : list) out.push_back(Triangle{{f[0], f[1], f[2]}});
  return out;
}

// Near-equal runs of the faces in their order; each batch needs the vertices below the
// highest one named so far, so the needs never fall.
TEST(FaceBatches, RunsOfTheFacesInOrderNeedTheVerticesNamedSoFar) {
  struct Case {
    const char* name;
    std::vector<Triangle> faces;
    uint32_t batches;
    std::vector<uint32_t> first_face, vertices_needed;
  };
  const Case cases[] = {
      {"in order", faces_of({{0, 1, 2}, {2, 3, 1}, {4, 5, 3}, {6, 7, 5}}), 2, {0, 2, 4}, {4, 8}},
      {"the last vertex first",
       faces_of({{7, 0, 1}, {0, 1, 2}, {5, 4, 6}, {1, 2, 3}}),
       4,
       {0, 1, 2, 3, 4},
       {8, 8, 8, 8}},
      {"uneven runs",
       faces_of({{0, 1, 2}, {1, 2, 3}, {3, 4, 2}, {9, 3, 4}, {4, 5, 6}}),
       2,
       {0, 2, 5},
       {4, 10}},
      {"one batch", faces_of({{3, 1, 2}, {0, 1, 2}}), 1, {0, 2}, {4}},
      {"more batches than faces", faces_of({{0, 1, 2}, {2, 1, 3}}), 16, {0, 1, 2}, {3, 4}},
      {"no faces", {}, 4, {0, 0}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FaceBatches b = split_faces_in_order(c.faces, c.batches);
    EXPECT_EQ(b.first_face, c.first_face);
    EXPECT_EQ(b.vertices_needed, c.vertices_needed);
    EXPECT_EQ(b.batch_count() + 1, b.first_face.size());
  }
}

// The claims finish from the last to the first: the consumer waiting for the first item
// returns only after the first claim, and the items it then reads are the writers'.
TEST(WrittenPrefix, WaitReturnsOnlyOnceTheWholePrefixIsWritten) {
  constexpr uint64_t kItems = 1000, kClaim = 64;
  WrittenPrefix written(kItems, kClaim);
  std::vector<int> items(kItems, 0);
  std::atomic<bool> first_claim_done{false};
  std::thread writer([&] {
    for (uint64_t first = (kItems - 1) / kClaim * kClaim;; first -= kClaim) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      for (uint64_t i = first; i < std::min(kItems, first + kClaim); ++i) items[i] = int(i) + 1;
      if (first == 0) first_claim_done = true;
      written.finished(first);
      if (first == 0) break;
    }
  });
  written.wait_until(1);
  EXPECT_TRUE(first_claim_done.load());
  written.wait_until(kItems + 100);  // beyond the end: all of them
  writer.join();
  for (uint64_t i = 0; i < kItems; ++i) ASSERT_EQ(items[i], int(i) + 1) << i;
}

}  // namespace
