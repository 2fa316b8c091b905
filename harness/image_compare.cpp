#include "harness/image_compare.h"

#include <algorithm>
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

ImageDifference compare_images(const RgbaImage& a, const RgbaImage& b) {
  ImageDifference d;
  if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) {
    d.covered_a = covered_pixels(a);
    d.covered_b = covered_pixels(b);
    d.coverage_mismatch = std::max<uint64_t>(1, d.covered_a + d.covered_b);
    d.max_colour_difference = 255;
    d.mean_colour_difference = 255.0;
    return d;
  }
  double sum = 0.0;
  for (size_t i = 0; i + 3 < a.pixels.size(); i += 4) {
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
    }
  }
  if (d.covered_both > 0) d.mean_colour_difference = sum / double(d.covered_both);
  return d;
}
