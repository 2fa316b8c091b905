#include "harness/image_compare.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

bool covered(const uint8_t* p) {
  return std::max({p[0], p[1], p[2]}) > ImageDifference::kCoverageThreshold;
}

}  // namespace

uint64_t covered_pixels(const RgbaImage& image) {
  uint64_t n = 0;
  for (size_t i = 0; i + 3 < image.pixels.size(); i += 4) n += covered(&image.pixels[i]);
  return n;
}

ImageDifference compare_images(const RgbaImage& a, const RgbaImage& b,
                               const std::vector<uint8_t>& skip) {
  ImageDifference d;
  if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) {
    d.covered_a = covered_pixels(a);
    d.covered_b = covered_pixels(b);
    d.coverage_mismatch = std::max<uint64_t>(1, d.covered_a + d.covered_b);
    d.max_colour_difference = 255;
    d.mean_colour_difference = 255.0;
    d.off_colour = d.coverage_mismatch;
    return d;
  }
  double sum = 0.0;
  for (size_t i = 0; i + 3 < a.pixels.size(); i += 4) {
    if (!skip.empty() && i / 4 < skip.size() && skip[i / 4] != 0) continue;
    const uint8_t* pa = &a.pixels[i];
    const uint8_t* pb = &b.pixels[i];
    const bool ca = covered(pa);
    const bool cb = covered(pb);
    ++d.pixels;
    d.covered_a += ca;
    d.covered_b += cb;
    if (ca != cb) {
      ++d.coverage_mismatch;
    } else if (ca) {
      ++d.covered_both;
      int diff = 0;
      for (int c = 0; c < 3; ++c) diff = std::max(diff, std::abs(int(pa[c]) - int(pb[c])));
      sum += diff;
      d.max_colour_difference = std::max(d.max_colour_difference, diff);
      d.off_colour += diff > ImageDifference::kColourTolerance;
    }
  }
  if (d.covered_both > 0) d.mean_colour_difference = sum / double(d.covered_both);
  return d;
}

DepthDifference compare_depths(const DepthImage& a, const DepthImage& b, double near_plane,
                               double far_plane, double length, double tolerance,
                               const std::vector<uint8_t>& skip) {
  DepthDifference d;
  d.tolerance = tolerance;
  if (a.width != b.width || a.height != b.height || a.depth.size() != b.depth.size()) {
    d.drawn_both = d.beyond = std::max<size_t>(1, a.depth.size());
    d.mean_difference = 1.0;
    return d;
  }
  // Window depth back to eye distance, for the perspective's planes.
  const double n = near_plane, f = far_plane;
  auto eye = [n, f](double w) { return n * f / (f - w * (f - n)); };
  double sum = 0.0;
  for (size_t i = 0; i < a.depth.size(); ++i) {
    if (!(a.depth[i] < 1.0f) || !(b.depth[i] < 1.0f)) continue;
    if (!skip.empty() && i < skip.size() && skip[i] != 0) continue;
    ++d.drawn_both;
    const double diff = std::abs(eye(a.depth[i]) - eye(b.depth[i])) / length;
    sum += diff;
    if (diff > tolerance) ++d.beyond;
  }
  if (d.drawn_both > 0) d.mean_difference = sum / double(d.drawn_both);
  return d;
}
