// The reordering on shapes that defeat per-vertex lists: repeated and degenerate triangles,
// vertices of huge valence, many triangles over few vertices. Each candidate must keep
// every triangle and do work that grows in proportion to the triangles, not faster.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "optimize/band_order.h"
#include "optimize/fifo_greedy.h"
#include "optimize/local_search.h"
#include "optimize/triangle_stripper.h"
#include "tests/optimize/test_meshes.h"

namespace {

using namespace test_meshes;

constexpr uint32_t kCacheSize = 18;

struct HardShape {
  const char* name;
  std::function<std::vector<uint32_t>(uint32_t)> make;  // the shape with n triangles
};

const HardShape kShapes[] = {
    {"copies of one triangle",
     [](uint32_t n) {
       std::vector<uint32_t> out;
       for (uint32_t t = 0; t < n; ++t) out.insert(out.end(), {0, 1, 2});
       return out;
     }},
    {"degenerate 0 0 0", [](uint32_t n) { return std::vector<uint32_t>(3 * size_t{n}, 0); }},
    {"fan around one vertex",
     [](uint32_t n) {
       std::vector<uint32_t> out;
       for (uint32_t t = 0; t < n; ++t) out.insert(out.end(), {0, t + 1, t + 2});
       return shuffled(out, 7);
     }},
    {"book on one edge",
     [](uint32_t n) {
       std::vector<uint32_t> out;
       for (uint32_t t = 0; t < n; ++t) out.insert(out.end(), {0, 1, t + 2});
       return out;
     }},
    {"soup over 20 vertices", [](uint32_t n) { return random_soup(n, 20, 5); }},
};

using Candidate = std::function<std::vector<uint32_t>(const std::vector<uint32_t>&, ReorderWork&)>;

struct NamedCandidate {
  const char* name;
  Candidate run;
};

const NamedCandidate kCandidates[] = {
    {"fifo greedy",
     [](const std::vector<uint32_t>& list, ReorderWork& work) {
       return fifo_greedy_order(list, vertex_count(list), kCacheSize, 1.0f, &work);
     }},
    {"band walk",
     [](const std::vector<uint32_t>& list, ReorderWork& work) {
       return BandOrder(list, vertex_count(list)).order(kCacheSize, 3, &work);
     }},
    {"local search",
     [](const std::vector<uint32_t>& list, ReorderWork& work) {
       std::vector<uint32_t> out = list;
       improve_fifo_order(out, vertex_count(list), kCacheSize, 4, &work);
       return out;
     }},
    {"stripper",
     [](const std::vector<uint32_t>& list, ReorderWork& work) {
       TriangleStripper stripper(list);
       stripper.set_cache_size(kCacheSize);
       stripper.set_push_cache_hits(false);
       stripper.set_work(&work);
       std::vector<PrimitiveGroup> groups;
       stripper.strip(groups);
       std::vector<uint32_t> out;
       append_group_triangles(groups, out);
       return out;
     }},
};

TEST(HardShapes, EveryTriangleOnceAndWorkInProportion) {
  // Twice the triangles may cost a little over twice the work (lookups cost log T), never
  // four times as a walk over whole vertex lists does.
  constexpr uint32_t kSmall = 1500;
  for (const HardShape& shape : kShapes) {
    const std::vector<uint32_t> small = shape.make(kSmall);
    const std::vector<uint32_t> large = shape.make(2 * kSmall);
    for (const NamedCandidate& candidate : kCandidates) {
      const std::string what = std::string(shape.name) + ", " + candidate.name;
      ReorderWork small_work, large_work;
      EXPECT_EQ(triangle_multiset(candidate.run(small, small_work)), triangle_multiset(small))
          << what;
      EXPECT_EQ(triangle_multiset(candidate.run(large, large_work)), triangle_multiset(large))
          << what;
      // Each triangle waits in a walk's queue at most once.
      EXPECT_LE(large_work.peak_queue, 2 * kSmall) << what;
      EXPECT_LE(large_work.steps, small_work.steps * 5 / 2 + 2 * kSmall) << what;
    }
  }
}

TEST(HardShapes, LocalSearchReplaysABoundedNumberPerTriangle) {
  // Triangles over a few hundred vertices miss almost everywhere, and every vertex was
  // cached not long ago: the moves worth trying are countless. Each sweep replays at most
  // its allowance per triangle (256, then 128, 64, 32) plus what one triangle's trials can
  // take beyond it (50 trials of at most 353 triangles, and the 768 positions scanned).
  constexpr uint32_t kTriangles = 3000;
  std::vector<uint32_t> list = random_soup(kTriangles, 300, 8);
  ReorderWork work;
  improve_fifo_order(list, 300, kCacheSize, 4, &work);
  EXPECT_LE(work.steps, (256 + 128 + 64 + 32) * uint64_t{kTriangles} + 4 * (50 * 353 + 768));
}

}  // namespace
