// The validation mode of the real velgo binary: every renderer against the CPU reference
// of its technique, and failures where a renderer's program draws something else.

#include <regex>

#include "tests/e2e/test_bench_mode_fixtures.h"

namespace {

using bench_mode_fixtures::ModeRun;

class ValidateMode : public ModeRun {
 protected:
  // The line of renderer key, or empty.
  static std::string line_of(const ProcessResult& run, char key) {
    const std::string start = std::string("Renderer ") + key + ": ";
    for (const std::string& line : split_lines(run.out))
      if (line.rfind(start, 0) == 0) return line;
    return {};
  }

  // The options with the one given replaced by a file of our own.
  static std::vector<std::string> with_option(const std::string& option, const std::string& file) {
    std::vector<std::string> options = renderer_options();
    for (size_t i = 0; i + 1 < options.size(); ++i)
      if (options[i] == option) options[i + 1] = file;
    return options;
  }

  static ProcessResult validate(const std::string& model, std::vector<std::string> options) {
    std::vector<std::string> args = {"-f", path(model), "--validate"};
    args.insert(args.end(), options.begin(), options.end());
    return velgo(args);
  }
};

const std::regex kCompared(
    R"(Renderer [0-9]: coverage mismatch [0-9]+\.[0-9]{3}%, mean colour difference [0-9]+\.[0-9]{2}, max [0-9]+, off colour [0-9]+\.[0-9]{3}%, depth mismatch [0-9]+\.[0-9]{3}% \(mean [-+.e0-9]+\), left out 0\.000% of [0-9]+ covered pixels: Success)");

// tiny.tsm: 3 control vertices around, so every fine vertex names one of them twice.
TEST_F(ValidateMode, EveryRendererMatchesItsReferenceOnUndisplacedAndDisplacedModels) {
  for (const char* model : {"undisplaced.tsm", "displaced.tsm", "tiny.tsm"}) {
    SCOPED_TRACE(model);
    const ProcessResult run = validate(model, renderer_options());
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    for (char key : {'1', '2', '3', '6'})
      EXPECT_TRUE(std::regex_match(line_of(run, key), kCompared)) << run.out;
    EXPECT_EQ(run.out.find("not comparable"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Renderer 3 is compared with the foot surface, lit per vertex."),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Renderer 6 is compared with the full rule with the animated weights "
                           "as halves, shaded per fragment from the light map."),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("View: fitted: centre ("), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Validation passed."), std::string::npos);
  }
}

// --renderers picks the renderers to validate; one the GL cannot run (softpipe is GL 3.3, a
// compute shader needs 4.3) is listed as unsupported and does not fail the validation.
TEST_F(ValidateMode, ASubsetValidatesAndUnsupportedRenderersDoNotFailIt) {
  std::vector<std::string> args = {"GALLIUM_DRIVER=softpipe",
                                   bench_mode_fixtures::kVelgo,
                                   "-f",
                                   path("displaced.tsm"),
                                   "--validate",
                                   "--renderers",
                                   "7,1",
                                   "--off-screen"};
  const ProcessResult run = run_process("/usr/bin/env", args);
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_TRUE(std::regex_match(line_of(run, '1'), kCompared)) << run.out;
  EXPECT_EQ(line_of(run, '7'),
            "Renderer 7: Unsupported (init failed: Renderer 7 cannot run: the compute-shader "
            "stencil evaluator needs GL 4.3 (compute shaders, storage buffers).)")
      << run.out;
  EXPECT_EQ(line_of(run, '2'), "") << "only the renderers asked for";
  EXPECT_NE(run.out.find("Unsupported on this GL, not compared: renderer 7.\nValidation passed."),
            std::string::npos)
      << run.out;
}

// Each fault is injected into the program text that carries the rule on the GPU, so the
// renderer runs its real path (its buffers, textures and uploads) around the fault.
TEST_F(ValidateMode, FailsForARendererWhoseProgramDrawsSomethingElse) {
  struct Case {
    const char* what;
    const char* option;
    std::string file;
    char failing;
    const char* reason;  // part of the failing line
  };
  const Case cases[] = {
      {"a shader that draws nothing", "-vsa",
       edited_shader("deform_attributes.vert",
                     "gl_Position = gl_ModelViewProjectionMatrix * vec4(position, 1.0);",
                     "gl_Position = vec4(2.0, 2.0, 2.0, 1.0);", "nothing.vert"),
       '2', "coverage mismatch 100.000%"},
      {"the animated control vertices' weights left out", "-vsa",
       edited_shader("deform_attributes.vert",
                     "calc_foot_frame_dynamic(foot_pt, foot_du, foot_dv);", "", "no_dynamic.vert"),
       '2', "depth mismatch"},
      // Renderer 3 reads every coefficient of every vertex in its shader, so a fault in one
      // weight or one index there reaches the whole surface as a fault in the tables would.
      {"one wrong weight: each vertex's first point weight 1% too large", "-vst",
       edited_shader("deform_textures.vert", "foot_pt += coeff.y * p;",
                     "foot_pt += (k == first ? 1.01 : 1.0) * coeff.y * p;", "heavy_weight.vert"),
       '3', "depth mismatch"},
      {"a wrong control vertex index: control vertex 0 read as 1", "-vst",
       edited_shader("deform_textures.vert", "fetch_texel(tex_cvs, coeff.x,",
                     "fetch_texel(tex_cvs, coeff.x == 0.0 ? 1.0 : coeff.x,", "cv_index.vert"),
       '3', "depth mismatch"},
      // As a coefficient texture of 16-bit floats would round them, where it holds 32 bits.
      {"half-float rounding of the weights", "-vst",
       edited_shader("deform_textures.vert",
                     "vec4 coeff = fetch_texel(tex_coeffs, k, tex_coeffs_w, tex_coeffs_h);",
                     "vec4 coeff = fetch_texel(tex_coeffs, k, tex_coeffs_w, tex_coeffs_h);\n"
                     "    vec3 e = exp2(floor(log2(max(abs(coeff.yzw), vec3(6.1e-5)))) - 10.0);\n"
                     "    coeff.yzw = floor(coeff.yzw / e + 0.5) * e;",
                     "half_weights.vert"),
       '3', "depth mismatch"},
      {"a surface lit from the wrong side", "-vst",
       edited_shader("deform_textures.vert", "cross(foot_du, foot_dv)", "-cross(foot_du, foot_dv)",
                     "inverted_normal.vert"),
       '3', "mean colour difference"},
      {"swapped tangents: tangent_u expanded on (n, foot_dv, foot_du)", "-vsa",
       edited_shader("deform_attributes.vert",
                     "vec3 t = tangent_u.x * n + tangent_u.y * foot_du + tangent_u.z * foot_dv;",
                     "vec3 t = tangent_u.x * n + tangent_u.y * foot_dv + tangent_u.z * foot_du;",
                     "swapped_tangents.vert"),
       '2', "mean colour difference"},
      {"a wrong control vertex index: animated vertex 0's point weight applied to vertex 1", "-vp",
       edited_program_directory(4, "MAD pt.xyz, vertex.attrib[4].x, program.env[0], pt;",
                                "MAD pt.xyz, vertex.attrib[4].x, program.env[1], pt;",
                                "arb_cv_index"),
       '6', "depth mismatch"},
      {"a shader file that does not exist", "-vst", path("missing.vert"), '3',
       "Failed (init failed: ERROR: Loading of vertex shader source file"},
      {"an ARB program directory that does not exist", "-vp", path("no_programs"), '6',
       "Failed (init failed: ERROR: Loading of vertex shader source file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> options = with_option(c.option, c.file);
    const ProcessResult run = validate("displaced.tsm", options);
    EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
    const std::string failing = line_of(run, c.failing);
    EXPECT_NE(failing.find(c.reason), std::string::npos) << run.out;
    EXPECT_NE(failing.find("Failed"), std::string::npos) << failing;
    for (char key : {'1', '2', '3', '6'}) {
      if (key == c.failing) continue;
      EXPECT_TRUE(std::regex_match(line_of(run, key), kCompared)) << run.out;
    }
    EXPECT_NE(run.out.find("Validation failed."), std::string::npos);
  }
}

// Validation and the benchmark frame the model alike, and the benchmark's results say how.
TEST_F(ValidateMode, TheBenchmarkRecordsTheFittedViewValidationDraws) {
  const ProcessResult checked = validate("displaced.tsm", renderer_options());
  std::smatch view;
  ASSERT_TRUE(std::regex_search(checked.out, view, std::regex(R"(View: (fitted: [^\n]*)\.\n)")))
      << checked.out;
  const std::string results = path("framed.csv");
  std::vector<std::string> args = {"-f",  path("displaced.tsm"), "--bench", "--bench-k",
                                   "0",   "--bench-renderers",   "1",       "--bench-seconds",
                                   "0.1", "--results-file",      results};
  const ProcessResult bench = velgo(args);
  ASSERT_EQ(bench.exit_code, 0) << bench.out << bench.err;
  EXPECT_NE(bench_mode_fixtures::read_text(results).find("# option view,\"" + view[1].str() + "\""),
            std::string::npos)
      << bench_mode_fixtures::read_text(results);
  // Not the unit cube a view falls back to when the model's box is empty.
  EXPECT_EQ(view[1].str().find("radius 0.866025,"), std::string::npos) << view[1];
}

// A flat patch turned into the plane y = 0 (squash_z 1), which the design's view along -z
// sees edge-on, or squashed further onto the x axis (squash_z 0), which no view sees.
class EdgeOnPatch final : public ModelSource {
 public:
  EdgeOnPatch(const SurfaceOptions& options, float squash_z) : patch_(options), squash_(squash_z) {}
  uint32_t control_vertex_count() const override { return patch_.control_vertex_count(); }
  Vec3f control_vertex(uint32_t i) const override {
    const Vec3f p = patch_.control_vertex(i);
    return {p.x, -p.z, p.y * squash_};
  }
  uint32_t polygon_count() const override { return patch_.polygon_count(); }
  void polygon(uint32_t i, std::vector<int32_t>& corners) const override {
    patch_.polygon(i, corners);
  }
  uint32_t fine_vertex_count() const override { return patch_.fine_vertex_count(); }
  void fine_vertex(uint32_t j, FineScaleVertex& out) const override { patch_.fine_vertex(j, out); }
  uint32_t triangle_count() const override { return patch_.triangle_count(); }
  Triangle triangle(uint32_t k) const override { return patch_.triangle(k); }

 private:
  PatchModel patch_;
  float squash_;
};

TEST_F(ValidateMode, APlaneSeenEdgeOnIsSeenFromTheAxisThatShowsIt) {
  SurfaceOptions options;
  options.cv_u = 8;
  options.cv_v = 8;
  options.fine_u = 48;
  options.fine_v = 48;
  options.amplitude = 0.0;
  std::string error;
  ASSERT_TRUE(write_model(EdgeOnPatch(options, 1.0f), path("edge_on.tsm"), 1, error)) << error;
  ASSERT_TRUE(write_model(EdgeOnPatch(options, 0.0f), path("line.tsm"), 1, error)) << error;

  // Every renderer passes, from a view along -y.
  const ProcessResult run = validate("edge_on.tsm", renderer_options());
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  for (char key : {'1', '2', '3', '4', '5', '6', '7'})
    EXPECT_TRUE(std::regex_match(line_of(run, key), kCompared)) << run.out;
  EXPECT_NE(run.out.find(", looking along -y.\n"), std::string::npos) << run.out;

  // A model no view sees is refused once, before any renderer is drawn.
  const ProcessResult line = validate("line.tsm", renderer_options());
  EXPECT_EQ(line.exit_code, 1) << line.out << line.err;
  EXPECT_NE(line.err.find("Error: validation refused: the model covers 0 pixels"),
            std::string::npos)
      << line.err;
  EXPECT_EQ(line_of(line, '1'), "") << line.out;

  // The benchmark measures it with a warning.
  const ProcessResult bench =
      velgo({"-f", path("line.tsm"), "--bench", "--renderers", "1", "--bench-k", "0",
             "--bench-seconds", "0.05", "--bench-repeats", "1"});
  EXPECT_EQ(bench.exit_code, 0) << bench.out << bench.err;
  EXPECT_NE(bench.out.find("Warning: the model covers 0.000% of the window from the fitted view"),
            std::string::npos)
      << bench.out;
}

}  // namespace
