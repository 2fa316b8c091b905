// Drawing while the vertices are evaluated: the faces grouped by the prefix of vertices they
// need, and the written prefix that tells the drawing thread how far the evaluation is.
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

bool same(const Triangle& a, const Triangle& b) { return std::equal(a.v, a.v + 3, b.v); }

// Every face once, in a batch that needs no vertex beyond its range, in the given order within
// its batch; the ranges split the vertices evenly and cover them.
TEST(FaceBatches, EachFaceInTheBatchOfItsHighestVertexInItsOrder) {
  struct Case {
    const char* name;
    std::vector<Triangle> faces;
    uint32_t vertices, batches, expected_batches;
    std::vector<uint32_t> expected_first_face;
  };
  const Case cases[] = {
      {"in order", faces_of({{0, 1, 2}, {2, 3, 1}, {4, 5, 3}, {6, 7, 5}}), 8, 2, 2, {0, 2, 4}},
      {"the last vertex first",
       faces_of({{7, 0, 1}, {0, 1, 2}, {5, 4, 6}, {1, 2, 3}}),
       8,
       4,
       4,
       {0, 0, 2, 2, 4}},
      {"one batch", faces_of({{3, 1, 2}, {0, 1, 2}}), 4, 1, 1, {0, 2}},
      {"more batches than vertices", faces_of({{0, 1, 2}, {2, 1, 0}}), 3, 16, 3, {0, 0, 0, 2}},
      {"no faces", {}, 5, 2, 2, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FaceBatches b = group_faces_by_highest_vertex(c.faces, c.vertices, c.batches);
    ASSERT_EQ(b.batch_count(), c.expected_batches);
    EXPECT_EQ(b.first_face, c.expected_first_face);
    ASSERT_EQ(b.faces.size(), c.faces.size());
    EXPECT_EQ(b.first_vertex.front(), 0u);
    EXPECT_EQ(b.first_vertex.back(), c.vertices);
    for (uint32_t k = 0; k < b.batch_count(); ++k) {
      EXPECT_LT(b.first_vertex[k], b.first_vertex[k + 1]);
      for (uint32_t f = b.first_face[k]; f < b.first_face[k + 1]; ++f) {
        const int32_t highest = *std::max_element(b.faces[f].v, b.faces[f].v + 3);
        EXPECT_GE(highest, int32_t(b.first_vertex[k])) << "face " << f;
        EXPECT_LT(highest, int32_t(b.first_vertex[k + 1])) << "face " << f;
      }
    }
    // Stable: the faces of each batch are the input's in its order.
    std::vector<size_t> position_in_input;
    for (const Triangle& t : b.faces) {
      const auto at = std::find_if(c.faces.begin(), c.faces.end(),
                                   [&](const Triangle& u) { return same(t, u); });
      ASSERT_NE(at, c.faces.end());
      position_in_input.push_back(size_t(at - c.faces.begin()));
    }
    for (uint32_t k = 0; k < b.batch_count(); ++k) {
      EXPECT_TRUE(std::is_sorted(position_in_input.begin() + b.first_face[k],
                                 position_in_input.begin() + b.first_face[k + 1]));
    }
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
