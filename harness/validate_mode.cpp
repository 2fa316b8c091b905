#include "harness/validate_mode.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstdio>
#include <optional>

#include "gl/gl_errors.h"
#include "harness/frame_body.h"
#include "model/cv_modifier.h"
#include "model/two_scale_mesh.h"

namespace {

constexpr char kReferenceKey = '1';
constexpr char kFootSurfaceKey = '3';

// The pose drawn by the renderer under key; nullopt with the reason when it cannot be
// built or its frames raise a GL error.
std::optional<RgbaImage> draw_pose(const ModeEnvironment& env, char key, std::string* reason) {
  env.current->reset();
  set_animated_count(env, ValidationPose::kAnimated);
  env.refresh_view();
  if (!build_mode_renderer(env, key, reason)) return std::nullopt;

  RgbaImage image;
  for (int frame = 1; frame <= ValidationPose::kFrames; ++frame) {
    if (env.between_frames) env.between_frames();
    FrameInputs inputs;
    inputs.renderer = env.current->get();
    inputs.modifier = env.modifier;
    draw_frame_body(inputs);
    if (frame == ValidationPose::kFrames) image = env.read_frame();
    const std::string errors = gl_error_codes();
    if (!errors.empty()) {
      *reason = "GL error " + errors + " in frame " + std::to_string(frame);
      discard_renderer(env);
      return std::nullopt;
    }
    if (env.swap) env.swap();
  }
  if (!destroy_renderer(env, reason)) return std::nullopt;
  return image;
}

RendererValidation failed(char key, std::string reason) {
  RendererValidation r;
  r.key = key;
  r.verdict = ValidationVerdict::kFailed;
  r.reason = std::move(reason);
  return r;
}

std::string printf_string(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

}  // namespace

bool model_is_undisplaced(const TwoScaleMesh& mesh) {
  return std::all_of(
      mesh.fine_vertices.begin(), mesh.fine_vertices.end(), [](const FineScaleVertex& v) {
        return v.displacement == 0.0f && v.tangent_u == std::array<float, 3>{0.0f, 1.0f, 0.0f} &&
               v.tangent_v == std::array<float, 3>{0.0f, 0.0f, 1.0f};
      });
}

RendererValidation judge(char key, const ImageDifference& difference) {
  RendererValidation r;
  r.key = key;
  r.difference = difference;
  r.covered = difference.covered_b;
  std::string why;
  auto exceeded = [&why](const std::string& text) {
    if (!why.empty()) why += "; ";
    why += text;
  };
  const double share = difference.coverage_mismatch_share();
  if (share > ValidationThresholds::kMaxCoverageMismatch)
    exceeded("coverage mismatch " + printf_string("%.3f", share * 100.0) + "% above " +
             printf_string("%.3f", ValidationThresholds::kMaxCoverageMismatch * 100.0) + "%");
  if (difference.mean_colour_difference > ValidationThresholds::kMaxMeanColourDifference)
    exceeded("mean colour difference " + printf_string("%.2f", difference.mean_colour_difference) +
             " above " + printf_string("%.2f", ValidationThresholds::kMaxMeanColourDifference));
  if (difference.max_colour_difference > ValidationThresholds::kMaxColourDifference)
    exceeded("max colour difference " + std::to_string(difference.max_colour_difference) +
             " above " + std::to_string(ValidationThresholds::kMaxColourDifference));
  r.verdict = why.empty() ? ValidationVerdict::kSuccess : ValidationVerdict::kFailed;
  r.reason = why;
  return r;
}

std::vector<RendererValidation> validate_renderers(const ModeEnvironment& env) {
  std::vector<RendererValidation> results;
  std::string reason;
  const std::optional<RgbaImage> reference = draw_pose(env, kReferenceKey, &reason);
  if (!reference) {
    results.push_back(failed(kReferenceKey, "reference renderer: " + reason));
  } else {
    RendererValidation r;
    r.key = kReferenceKey;
    r.covered = covered_pixels(*reference);
    r.verdict = ValidationVerdict::kReference;
    if (r.covered < ValidationThresholds::kMinReferencePixels) {
      r.verdict = ValidationVerdict::kFailed;
      r.reason = "the reference covers only " + std::to_string(r.covered) + " pixels, below " +
                 std::to_string(ValidationThresholds::kMinReferencePixels);
    }
    results.push_back(r);
  }
  const bool reference_usable = results[0].verdict == ValidationVerdict::kReference;
  const bool undisplaced = model_is_undisplaced(*env.mesh);

  for (const auto& entry : *env.registry) {
    const char key = entry.first;
    if (key == kReferenceKey) continue;
    if (key == kFootSurfaceKey && !undisplaced) {
      RendererValidation r;
      r.key = key;
      r.verdict = ValidationVerdict::kNotComparable;
      r.reason = "displaced model";
      results.push_back(r);
      continue;
    }
    if (!reference_usable) {
      results.push_back(failed(key, "no reference picture to compare with"));
      continue;
    }
    const std::optional<RgbaImage> image = draw_pose(env, key, &reason);
    if (!image) {
      results.push_back(failed(key, reason));
      continue;
    }
    results.push_back(judge(key, compare_images(*reference, *image)));
  }
  env.current->reset();
  set_animated_count(env, 0);
  return results;
}

std::string format_validation_line(const RendererValidation& r) {
  const std::string head = std::string("Renderer ") + r.key + ": ";
  switch (r.verdict) {
    case ValidationVerdict::kReference:
      return head + "reference, " + std::to_string(r.covered) + " pixels covered";
    case ValidationVerdict::kNotComparable:
      return head + "not comparable (" + r.reason + ")";
    case ValidationVerdict::kSuccess:
    case ValidationVerdict::kFailed:
      break;
  }
  const ImageDifference& d = r.difference;
  const bool compared = d.pixels > 0;
  std::string line = head;
  if (compared) {
    line += "coverage mismatch " + printf_string("%.3f", d.coverage_mismatch_share() * 100.0) +
            "%, mean colour difference " + printf_string("%.2f", d.mean_colour_difference) +
            ", max " + std::to_string(d.max_colour_difference) + ": ";
  }
  if (r.verdict == ValidationVerdict::kSuccess) return line + "Success";
  return line + "Failed (" + r.reason + ")";
}

bool validation_passed(const std::vector<RendererValidation>& results) {
  return std::none_of(results.begin(), results.end(), [](const RendererValidation& r) {
    return r.verdict == ValidationVerdict::kFailed;
  });
}

int run_validation(const ModeEnvironment& env) {
  std::printf(
      "Validation: %d animated control vertices, frame %d, compared with renderer 1; a "
      "renderer passes with coverage mismatch <= %.3f%%, mean colour difference <= %.2f and "
      "max colour difference <= %d.\n",
      ValidationPose::kAnimated, ValidationPose::kFrames,
      ValidationThresholds::kMaxCoverageMismatch * 100.0,
      ValidationThresholds::kMaxMeanColourDifference, ValidationThresholds::kMaxColourDifference);
  const std::vector<RendererValidation> results = validate_renderers(env);
  for (const RendererValidation& r : results)
    std::printf("%s\n", format_validation_line(r).c_str());
  const bool passed = validation_passed(results);
  std::printf("Validation %s.\n", passed ? "passed" : "failed");
  return passed ? 0 : 1;
}
