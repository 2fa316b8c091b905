#pragma once

#include <cstdint>
#include <vector>

// An RGBA8 image, rows bottom to top as glReadPixels returns them.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4 bytes
};

// How two pictures of the same scene differ. A pixel is covered when one of its RGB
// channels exceeds kCoverageThreshold (the background is black and every lit surface
// carries at least the 0.1 emission, about 25).
struct ImageDifference {
  static constexpr int kCoverageThreshold = 8;

  uint64_t pixels = 0;                  // compared pixels
  uint64_t covered_a = 0;               // covered in the first image
  uint64_t covered_b = 0;               // covered in the second image
  uint64_t covered_both = 0;            // covered in both
  uint64_t coverage_mismatch = 0;       // covered in exactly one
  double mean_colour_difference = 0.0;  // mean over covered_both of the largest RGB difference
  int max_colour_difference = 0;        // largest RGB difference over covered_both

  double coverage_mismatch_share() const {
    const uint64_t covered_any = covered_both + coverage_mismatch;
    return covered_any == 0 ? 0.0 : double(coverage_mismatch) / double(covered_any);
  }
};

// Compares two images of equal size; images of different sizes compare as fully different.
ImageDifference compare_images(const RgbaImage& a, const RgbaImage& b);

// Number of covered pixels of one image.
uint64_t covered_pixels(const RgbaImage& image);
