// Switching between the CPU renderer and the two GLSL renderers leaves nothing behind.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <string>

#include "harness/image_compare.h"
#include "tests/support/gl_test_context.h"
#include "tests/support/renderer_snapshot.h"
#include "tests/visual/test_tsm_visual_vp_fixtures.h"

namespace {

TEST(GlslRendererSwitching, OneTwoThreeOneLeavesNoStateAndTheSamePicture) {
  std::string why;
  ASSERT_TRUE(ensure_gl_context(&why)) << why;
  drain_gl_errors();
  TwoScaleMesh mesh = glsl_test::torus(0.0);
  mesh.modified.assign(mesh.control_vertices.size(), false);
  mesh.modified[7] = mesh.modified[50] = true;  // '2' then carries two weight arrays

  const glsl_test::GlNames before = glsl_test::live_gl_names();
  auto picture = [&](char key) {
    SnapshotRequest request;
    request.key = key;
    request.args = {"-vsa", glsl_test::kAttributeShader, "-vst", glsl_test::kTextureShader};
    request.frames = 2;
    std::string error;
    std::optional<RgbaImage> image = render_snapshot(mesh, request, &error);
    EXPECT_TRUE(image.has_value()) << key << ": " << error;
    EXPECT_EQ(glsl_test::leftover_gl_state(), "") << "after renderer " << key;
    EXPECT_TRUE(glsl_test::live_gl_names() == before) << "renderer " << key << " leaked";
    return image.value_or(RgbaImage{});
  };

  const RgbaImage vt_first = picture('3');
  const RgbaImage cpu_first = picture('1');
  const RgbaImage vp = picture('2');
  const RgbaImage vt_after_vp = picture('3');
  const RgbaImage cpu_last = picture('1');

  const ImageDifference cpu = compare_images(cpu_first, cpu_last);
  EXPECT_GT(cpu.covered_a, 0u);
  EXPECT_EQ(cpu.coverage_mismatch, 0u) << "the CPU picture is unchanged by the GLSL renderers";
  EXPECT_EQ(cpu.max_colour_difference, 0);
  // The ranges arrive as texture coordinate set 0 whatever renderer ran before.
  const ImageDifference vt = compare_images(vt_first, vt_after_vp);
  EXPECT_GT(vt.covered_a, 0u);
  EXPECT_EQ(vt.coverage_mismatch, 0u);
  EXPECT_EQ(vt.max_colour_difference, 0);
  EXPECT_GT(compare_images(cpu_first, vp).covered_both, 0u);
}

}  // namespace
