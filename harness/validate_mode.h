#pragma once

#include <string>
#include <vector>

#include "harness/image_compare.h"
#include "harness/mode_environment.h"

// The fixed pose every renderer draws: control vertices 0 to kAnimated - 1 animated as
// '+' does, and kFrames frames drawn (one animation step each), the last one compared.
struct ValidationPose {
  static constexpr int kAnimated = 4;  // within the limits of every renderer
  static constexpr int kFrames = 7;    // the animated vertices are well away from rest
};

// A renderer passes when its picture differs from renderer '1' by no more than this.
// Coverage: the share of pixels covered in one picture only, out of those covered in
// either (rasterisation of the same triangles from differently rounded vertices differs
// along silhouettes only). Colour: the largest RGB difference per pixel covered in both,
// averaged, and at its largest (a few pixels where the light map's sampling rounds the
// highlight differently are allowed, a wrongly shaded surface is not).
struct ValidationThresholds {
  static constexpr double kMaxCoverageMismatch = 0.01;
  static constexpr double kMaxMeanColourDifference = 3.0;
  static constexpr int kMaxColourDifference = 32;
  // The reference must cover this much of the window, or the comparison proves nothing.
  static constexpr uint64_t kMinReferencePixels = 1000;
};

enum class ValidationVerdict { kReference, kSuccess, kFailed, kNotComparable };

struct RendererValidation {
  char key = '1';
  ValidationVerdict verdict = ValidationVerdict::kFailed;
  std::string reason;  // why it failed or is not comparable; empty otherwise
  uint64_t covered = 0;
  ImageDifference difference;
};

// True when the model has no displacement: every displacement 0 and the tangents (0, 1, 0)
// and (0, 0, 1), so that the full rule draws the foot surface, which is what renderer '3'
// draws.
bool model_is_undisplaced(const TwoScaleMesh& mesh);

// Judges one comparison against the thresholds (the verdict and the reason of a failure).
RendererValidation judge(char key, const ImageDifference& difference);

// Draws the pose with renderer '1' and with every other registered renderer (each built
// directly, never substituted), reads each last frame through env.read_frame and compares.
// Renderer '3' is compared only on an undisplaced model. Needs a current GL context; leaves
// the animated set empty and no renderer in *env.current.
std::vector<RendererValidation> validate_renderers(const ModeEnvironment& env);

// "Renderer 2: coverage mismatch 0.012%, mean colour difference 0.41, max 7: Success".
std::string format_validation_line(const RendererValidation& result);

// True when no renderer failed.
bool validation_passed(const std::vector<RendererValidation>& results);

// The whole mode once the GL exists: prints the
// thresholds and one line per renderer. Returns the exit code: 0 if none failed, 1 otherwise.
int run_validation(const ModeEnvironment& env);
