#include "optimize/visit_statistics.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

std::string report(uint32_t vertices, uint32_t total, const char* average, uint32_t triangles,
                   uint32_t cache) {
  char text[512];
  std::snprintf(text, sizeof text,
                "Model consists of %u vertices which are visited (= uncached computation) %u "
                "times.\nAverage %s visits per vertex. Rendering %u triangles. Cache size %u.\n",
                vertices, total, average, triangles, cache);
  return text;
}

TEST(VisitStatistics, StripOrderMissesOnlyOnNewVertices) {
  // (0 1 2) (1 2 3) ... (7 8 9): every triangle after the first brings one new vertex.
  std::vector<uint32_t> indices;
  for (uint32_t t = 0; t < 8; ++t) indices.insert(indices.end(), {t, t + 1, t + 2});
  // Vertex 10 is referenced by no triangle and still counts in the average.
  VisitStatistics stats(indices.data(), 8, 11, 18);
  testing::internal::CaptureStdout();
  EXPECT_EQ(stats.count_visits(), 10u);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), report(11, 10, "0.909091", 8, 18));
  for (uint32_t v = 0; v < 10; ++v) EXPECT_EQ(stats.visits[v], 1u) << v;
  EXPECT_EQ(stats.visits[10], 0u);
}

TEST(VisitStatistics, HitsDoNotKeepAVertexCached) {
  // Vertex 0 misses, then k other vertices miss while 0 is hit after each of them.
  struct Case {
    uint32_t others;
    uint32_t visits_of_0;
  };
  for (const Case& c : {Case{16, 1}, Case{17, 1}, Case{18, 2}, Case{30, 2}}) {
    std::vector<uint32_t> seq{0};
    for (uint32_t v = 1; v <= c.others; ++v) seq.insert(seq.end(), {v, 0});
    while (seq.size() % 3 != 0) seq.push_back(seq.back());
    VisitStatistics stats(seq.data(), static_cast<uint32_t>(seq.size() / 3), c.others + 1, 18);
    testing::internal::CaptureStdout();
    stats.count_visits();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(stats.visits[0], c.visits_of_0) << c.others << " other vertices";
    EXPECT_EQ(stats.cache.size(), 18u);
  }
}

TEST(VisitStatistics, RunsAreIndependentAndSeeRewrittenFaces) {
  std::vector<uint32_t> indices{0, 1, 2, 2, 1, 3, 0, 2, 3};
  VisitStatistics stats(indices.data(), 3, 4, 2);
  testing::internal::CaptureStdout();
  const uint32_t first = stats.count_visits();
  const uint32_t second = stats.count_visits();
  const std::string both = testing::internal::GetCapturedStdout();
  EXPECT_EQ(first, second);
  EXPECT_EQ(both.substr(0, both.size() / 2), both.substr(both.size() / 2));
  // Two slots: 0 1 2 miss | 2 1 hit, 3 miss | 0 2 3 miss (3 was evicted by 2).
  EXPECT_EQ(first, 7u);
  indices = {0, 1, 2, 0, 2, 3, 0, 2, 3};
  testing::internal::CaptureStdout();
  // 0 1 2 miss | 0 miss, 2 hit, 3 miss | 0 hit, 2 miss, 3 hit.
  EXPECT_EQ(stats.count_visits(), 6u);
  testing::internal::GetCapturedStdout();
}

TEST(VisitStatistics, EmptyModelReportsZeroAverage) {
  VisitStatistics stats(nullptr, 0, 0, 18);
  testing::internal::CaptureStdout();
  EXPECT_EQ(stats.count_visits(), 0u);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), report(0, 0, "0.000000", 0, 18));
}

TEST(VisitStatistics, ZeroSlotCacheMissesEveryAccess) {
  std::vector<uint32_t> indices{0, 1, 2, 0, 1, 2};
  VisitStatistics stats(indices.data(), 2, 3, 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(stats.count_visits(), 6u);
  testing::internal::GetCapturedStdout();
}

TEST(CountFifoMisses, AgreesWithTheSlotSimulation) {
  std::mt19937 rng(7);
  for (uint32_t cache : {0u, 1u, 3u, 10u, 18u, 32u}) {
    for (uint32_t vertices : {3u, 20u, 200u}) {
      std::vector<uint32_t> indices(3 * 500);
      // Mostly local references, so that hits and evictions both happen.
      uint32_t base = 0;
      for (auto& v : indices) {
        if (rng() % 8 == 0) base = rng() % vertices;
        v = (base + rng() % 12) % vertices;
      }
      VisitStatistics stats(indices.data(), 500, vertices, cache);
      testing::internal::CaptureStdout();
      const uint32_t expected = stats.count_visits();
      testing::internal::GetCapturedStdout();
      EXPECT_EQ(count_fifo_misses(indices.data(), indices.size(), vertices, cache), expected)
          << "cache " << cache << ", vertices " << vertices;
    }
  }
}

}  // namespace
