// The validation mode of the real velgo binary: every renderer against renderer 1, and
// failures where a renderer draws something else.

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
    R"(Renderer [0-9]: coverage mismatch [0-9]+\.[0-9]{3}%, mean colour difference [0-9]+\.[0-9]{2}, max [0-9]+: Success)");

TEST_F(ValidateMode, EveryRendererMatchesOnAnUndisplacedModel) {
  const ProcessResult run = validate("undisplaced.tsm", renderer_options());
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_TRUE(std::regex_search(line_of(run, '1'),
                                std::regex(R"(^Renderer 1: reference, [0-9]+ pixels covered$)")))
      << run.out;
  for (char key : {'2', '3', '6'})
    EXPECT_TRUE(std::regex_match(line_of(run, key), kCompared)) << run.out;
  EXPECT_NE(run.out.find("Validation passed."), std::string::npos);
}

TEST_F(ValidateMode, TheFootSurfaceRendererIsNotComparedOnADisplacedModel) {
  const ProcessResult run = validate("displaced.tsm", renderer_options());
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(line_of(run, '3'), "Renderer 3: not comparable (displaced model)");
  for (char key : {'2', '6'})
    EXPECT_TRUE(std::regex_match(line_of(run, key), kCompared)) << run.out;
}

TEST_F(ValidateMode, FailsForARendererThatDrawsSomethingElse) {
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
       '2', "coverage mismatch"},
      {"a point weight 10% too large", "-vst",
       edited_shader("deform_textures.vert", "foot_pt += coeff.y * p;",
                     "foot_pt += 1.1 * coeff.y * p;", "heavy_weight.vert"),
       '3', "coverage mismatch"},
      {"a surface lit from the wrong side", "-vst",
       edited_shader("deform_textures.vert", "cross(foot_du, foot_dv)", "-cross(foot_du, foot_dv)",
                     "inverted_normal.vert"),
       '3', "mean colour difference"},
      {"a shader file that does not exist", "-vst", path("missing.vert"), '3',
       "Failed (init failed: ERROR: Loading of vertex shader source file"},
      {"an ARB program directory that does not exist", "-vp", path("no_programs"), '6',
       "Failed (init failed: ERROR: Loading of vertex shader source file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> options = with_option(c.option, c.file);
    const ProcessResult run = validate("undisplaced.tsm", options);
    EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
    const std::string failing = line_of(run, c.failing);
    EXPECT_NE(failing.find(c.reason), std::string::npos) << run.out;
    EXPECT_NE(failing.find("Failed"), std::string::npos) << failing;
    for (char key : {'2', '3', '6'}) {
      if (key == c.failing) continue;
      EXPECT_TRUE(std::regex_match(line_of(run, key), kCompared)) << run.out;
    }
    EXPECT_NE(run.out.find("Validation failed."), std::string::npos);
  }
}

}  // namespace
