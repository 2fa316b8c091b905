#pragma once

#include <string>

#include "harness/image_compare.h"

// A renderer passes when its picture and depth buffer differ from its reference's (its
// technique drawn from the CPU's evaluation, same view) by no more than this. Correct
// renderers differ by rounding (a few edge and silhouette pixels, where a pixel may see
// another triangle, a colour level or two); a misplaced or misshaded surface changes regions.
struct ValidationThresholds {
  // The share of pixels covered in one picture only, of those covered in either.
  static constexpr double kMaxCoverageMismatch = 0.001;
  // The mean over the pixels covered in both of the largest RGB difference, and the share
  // of them off by more than ImageDifference::kColourTolerance levels.
  static constexpr double kMaxMeanColourDifference = 0.5;
  static constexpr double kMaxOffColour = 0.001;
  // The share of pixels drawn in both whose eye distance differs by more than
  // kDepthTolerance of the model's radius (30 times the 24-bit depth buffer's step).
  static constexpr double kDepthTolerance = 1e-5;
  static constexpr double kMaxDepthMismatch = 0.001;
  // Pixels showing a triangle with a corner whose normal is rounding noise (a degenerate
  // foot frame or folded tangents, CpuReferenceRenderer::kIllConditionedSine) are left out
  // of the comparison; they may cover at most this share of the reference's pixels.
  static constexpr double kMaxLeftOut = 0.02;
  // The reference must cover this share of the window, or the comparison proves little.
  static constexpr double kMinReferenceShare = 0.02;
};

// What makes pictures a mismatch under the thresholds: "coverage mismatch 0.200% above
// 0.100%", the mean colour and the off-colour share likewise, joined by "; "; empty when the
// pictures match. The one definition of a match, used by validation and the GL tests.
std::string picture_mismatch(const ImageDifference& difference);
