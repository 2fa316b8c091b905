#pragma once

#include <string>
#include <vector>

#include "harness/image_compare.h"
#include "harness/mode_environment.h"
#include "visual/visualization_registry.h"

// The fixed pose every renderer draws: control vertices 0 to kAnimated - 1 animated as
// '+' does, and kFrames frames drawn (one animation step each), the last one compared.
struct ValidationPose {
  static constexpr int kAnimated = 4;  // within the limits of every renderer
  static constexpr int kFrames = 7;    // the animated vertices are well away from rest
};

// A renderer passes when its picture and depth buffer differ from its reference's (its
// technique drawn from the CPU's evaluation, with the same view) by no more than this.
// Coverage: the share of pixels covered in one picture only, out of those covered in
// either (the same triangles from differently rounded vertices differ along edges only).
// Colour: the largest RGB difference per pixel covered in both, averaged, and at its
// largest. Depth: the share of pixels drawn in both whose eye distance differs by more
// than kDepthTolerance of the model's radius (a pixel on a silhouette may see another
// surface, a misplaced surface moves every pixel).
struct ValidationThresholds {
  static constexpr double kMaxCoverageMismatch = 0.01;
  static constexpr double kMaxMeanColourDifference = 3.0;
  static constexpr int kMaxColourDifference = 32;
  static constexpr double kDepthTolerance = 2e-5;
  static constexpr double kMaxDepthMismatch = 0.01;
  // The reference must cover this share of the window, or the comparison proves little.
  static constexpr double kMinReferenceShare = 0.02;
};

enum class ValidationVerdict { kSuccess, kFailed };

struct RendererValidation {
  char key = '1';
  ValidationReference reference;
  ValidationVerdict verdict = ValidationVerdict::kFailed;
  std::string reason;     // why it failed; empty otherwise
  bool compared = false;  // the pictures were drawn and compared
  ImageDifference difference;
  DepthDifference depth;
};

// "the full rule, lit per vertex", "the foot surface, lit per vertex", "the full rule with
// the animated weights as halves, shaded per fragment from the light map".
std::string describe_reference(const ValidationReference& reference);

// Judges one comparison against the thresholds (the verdict and the reason of a failure).
RendererValidation judge(char key, const ImageDifference& difference, const DepthDifference& depth);

// Draws the pose with every registered renderer (each built directly, never substituted)
// and with the CPU reference each declares (visual/visualization_registry.h), framed by
// fit_bounding_sphere, and compares pictures and depth buffers. Needs a current GL context;
// leaves the animated set empty and no renderer in *env.current.
std::vector<RendererValidation> validate_renderers(const ModeEnvironment& env);

// "Renderer 2: coverage mismatch 0.012%, mean colour difference 0.41, max 7, depth
// mismatch 0.004%: Success".
std::string format_validation_line(const RendererValidation& result);

// True when no renderer failed.
bool validation_passed(const std::vector<RendererValidation>& results);

// The whole mode once the GL exists: prints the thresholds, the view and one line per
// renderer. Returns the exit code: 0 if none failed, 1 otherwise.
int run_validation(const ModeEnvironment& env);
