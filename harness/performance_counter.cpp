#include "harness/performance_counter.h"

void PerformanceCounter::reset(uint32_t now_ms) {
  start_ms = now_ms;
  last_report_ms = now_ms;
  frames = 0;
}

bool PerformanceCounter::update(uint32_t now_ms, double& fps, double& mvps, double& mtps) {
  ++frames;
  if (now_ms - last_report_ms < kReportIntervalMs) return false;
  fps = frames / ((now_ms - start_ms) * 0.001);
  mvps = fps * vertices_per_frame * 1e-6;
  mtps = triangles_per_frame * fps * 1e-6;
  last_report_ms = now_ms;
  return true;
}

bool PerformanceCounter::averages(uint32_t now_ms, double& fps, double& mvps, double& mtps) const {
  const uint32_t elapsed = now_ms - start_ms;
  if (elapsed == 0 || frames == 0) return false;
  fps = frames / (elapsed * 0.001);
  mvps = fps * vertices_per_frame * 1e-6;
  mtps = triangles_per_frame * fps * 1e-6;
  return true;
}
