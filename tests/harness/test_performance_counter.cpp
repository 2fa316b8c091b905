#include <gtest/gtest.h>

#include <cstdint>

#include "harness/performance_counter.h"

namespace {

PerformanceCounter counter_for(uint32_t vertices, uint32_t triangles, uint32_t reset_ms) {
  PerformanceCounter c;
  c.vertices_per_frame = vertices;
  c.triangles_per_frame = triangles;
  c.reset(reset_ms);
  return c;
}

TEST(PerformanceCounter, ResetStartsAnEmptyMeasurementAtTheGivenTime) {
  PerformanceCounter c = counter_for(10, 20, 1000);
  c.frames = 77;
  c.last_report_ms = 5;
  c.reset(4242);
  EXPECT_EQ(c.frames, 0u);
  EXPECT_EQ(c.start_ms, 4242u);
  EXPECT_EQ(c.last_report_ms, 4242u);
  EXPECT_EQ(c.vertices_per_frame, 10u);
  EXPECT_EQ(c.triangles_per_frame, 20u);
}

// Frames are drawn at the given clock values after a reset at 1000 ms; the expected
// report of the last frame, worked out by hand.
TEST(PerformanceCounter, ReportsAveragesSinceTheResetAtMostEvery500Ms) {
  struct Case {
    const char* name;
    uint32_t reset_ms;
    std::vector<uint32_t> frame_ms;
    bool reports;
    double fps;
  };
  const Case cases[] = {
      {"no report before 500 ms", 1000, {1100, 1200, 1499}, false, 0.0},
      {"first report at exactly 500 ms", 1000, {1100, 1200, 1300, 1400, 1500}, true, 10.0},
      {"average since the reset, not since the report",
       1000,
       {1500, 1600, 1700, 1800, 2000},
       true,
       5.0},
      {"second report waits another 500 ms", 1000, {1500, 1999}, false, 0.0},
      {"clock wraps between reset and report", 0xFFFFFF00u, {0x100u}, true, 1000.0 / 512.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PerformanceCounter counter = counter_for(1000000, 2000000, c.reset_ms);
    double fps = -1, mvps = -1, mtps = -1;
    bool reported = false;
    for (uint32_t t : c.frame_ms) reported = counter.update(t, fps, mvps, mtps);
    EXPECT_EQ(counter.frames, c.frame_ms.size());
    EXPECT_EQ(counter.start_ms, c.reset_ms);
    EXPECT_EQ(reported, c.reports);
    if (c.reports) {
      EXPECT_DOUBLE_EQ(fps, c.fps);
      EXPECT_DOUBLE_EQ(mvps, c.fps * 1.0);  // one million vertices per frame
      EXPECT_DOUBLE_EQ(mtps, c.fps * 2.0);  // two million triangles per frame
      EXPECT_EQ(counter.last_report_ms, c.frame_ms.back());
    }
  }
}

TEST(PerformanceCounter, ReportScalesByTheModelSize) {
  PerformanceCounter c = counter_for(250000, 125000, 0);
  double fps = 0, mvps = 0, mtps = 0;
  for (uint32_t t = 1; t <= 100; ++t) c.update(t * 10, fps, mvps, mtps);  // 100 frames, 1 s
  EXPECT_DOUBLE_EQ(fps, 100.0);
  EXPECT_DOUBLE_EQ(mvps, 25.0);
  EXPECT_DOUBLE_EQ(mtps, 12.5);
}

TEST(PerformanceCounter, KeyPressResetMeasuresFromThePress) {
  PerformanceCounter c = counter_for(1000000, 1000000, 0);
  double fps = 0, mvps = 0, mtps = 0;
  for (uint32_t t = 1; t <= 400; ++t) c.update(t, fps, mvps, mtps);  // very fast frames
  c.reset(400);
  EXPECT_FALSE(c.update(899, fps, mvps, mtps));
  EXPECT_TRUE(c.update(1400, fps, mvps, mtps));  // 2 frames in 1 s
  EXPECT_DOUBLE_EQ(fps, 2.0);
}

TEST(PerformanceCounter, AveragesNeedTimeAndFrames) {
  PerformanceCounter c = counter_for(1000000, 3000000, 100);
  double fps = -1, mvps = -1, mtps = -1;
  EXPECT_FALSE(c.averages(300, fps, mvps, mtps));  // no frame yet
  c.update(150, fps, mvps, mtps);
  c.update(200, fps, mvps, mtps);
  EXPECT_FALSE(c.averages(100, fps, mvps, mtps));  // no time has passed
  ASSERT_TRUE(c.averages(300, fps, mvps, mtps));
  EXPECT_DOUBLE_EQ(fps, 10.0);
  EXPECT_DOUBLE_EQ(mvps, 10.0);
  EXPECT_DOUBLE_EQ(mtps, 30.0);
  EXPECT_EQ(c.frames, 2u);  // averages does not count a frame
}

}  // namespace
