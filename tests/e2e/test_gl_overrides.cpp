// The program under Mesa's version and extension overrides: a GL that lacks a version or an
// extension a renderer needs. Each renderer runs or refuses in one line, the interactive
// selection falls back, the benchmark marks the refusal unsupported, and no GL error is left
// unreported (the runs have the GL debug output on).

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/test_bench_mode_fixtures.h"

namespace {

using bench_mode_fixtures::ModeRun;

struct OverrideCase {
  const char* name;
  const char* variable;  // MESA_GL_VERSION_OVERRIDE or MESA_EXTENSION_OVERRIDE
  const char* value;
  std::set<char> refused;       // the renderers that must refuse on such a GL
  const char* startup_refusal;  // non-null: the program itself refuses with this line
};

const OverrideCase kCases[] = {
    {"Gl21", "MESA_GL_VERSION_OVERRIDE", "2.1", {'5', '7'}, nullptr},
    {"Gl30", "MESA_GL_VERSION_OVERRIDE", "3.0", {'5', '7'}, nullptr},
    {"Gl33", "MESA_GL_VERSION_OVERRIDE", "3.3", {'7'}, nullptr},
    {"Gl43", "MESA_GL_VERSION_OVERRIDE", "4.3", {}, nullptr},
    {"NoVertexBufferObject",
     "MESA_EXTENSION_OVERRIDE",
     "-GL_ARB_vertex_buffer_object",
     {},
     "Error: ARB_vertex_buffer_object not supported. Aborting."},
    {"NoVertexProgram", "MESA_EXTENSION_OVERRIDE", "-GL_ARB_vertex_program", {'2', '6'}, nullptr},
    {"NoHalfFloatVertex",
     "MESA_EXTENSION_OVERRIDE",
     "-GL_ARB_half_float_vertex",
     {'5', '6', '7'},
     nullptr},
    {"NoTextureFloat",
     "MESA_EXTENSION_OVERRIDE",
     "-GL_ARB_texture_float",
     {'3', '5', '7'},
     nullptr},
    {"NoTextureBufferRgb32",
     "MESA_EXTENSION_OVERRIDE",
     "-GL_ARB_texture_buffer_object_rgb32",
     {'7'},
     nullptr},
    {"NoTimerQuery", "MESA_EXTENSION_OVERRIDE", "-GL_ARB_timer_query", {'5', '7'}, nullptr},
    // Renderer 4 then maps its buffer every frame instead of drawing while it evaluates.
    {"NoBufferStorage", "MESA_EXTENSION_OVERRIDE", "-GL_ARB_buffer_storage", {}, nullptr},
    {"NoComputeShader", "MESA_EXTENSION_OVERRIDE", "-GL_ARB_compute_shader", {'7'}, nullptr},
    {"NoStorageBuffers",
     "MESA_EXTENSION_OVERRIDE",
     "-GL_ARB_shader_storage_buffer_object",
     {'7'},
     nullptr},
    {"NoVertexShader",
     "MESA_EXTENSION_OVERRIDE",
     "-GL_ARB_vertex_shader",
     {},
     "Error: no off-screen GL context: desktop GL 2.0 or later needed"},
    {"NoClipControl",
     "MESA_EXTENSION_OVERRIDE",
     "-GL_ARB_clip_control",
     {},
     "Error: no off-screen GL context: window rows need glClipControl"},
};

void PrintTo(const OverrideCase& c, std::ostream* out) { *out << c.variable << "=" << c.value; }

class GlOverride : public ModeRun, public ::testing::WithParamInterface<OverrideCase> {
 protected:
  void SetUp() override {
    ModeRun::SetUp();
    setenv(GetParam().variable, GetParam().value, 1);
  }
  void TearDown() override { unsetenv(GetParam().variable); }

  static std::vector<std::string> with_renderers(std::vector<std::string> args) {
    for (const std::string& o : renderer_options()) args.push_back(o);
    return args;
  }
};

TEST_P(GlOverride, BenchMarksEachRefusalUnsupportedInOneLine) {
  const OverrideCase& c = GetParam();
  const ProcessResult run = velgo(with_renderers(
      {"--off-screen", "--gl-debug", "-f", path("tiny.tsm"), "--bench", "--bench-k", "0",
       "--bench-seconds", "0.02", "--bench-repeats", "1", "--bench-warmup", "1"}));
  if (c.startup_refusal != nullptr) {
    EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
    EXPECT_NE(run.out.find(c.startup_refusal), std::string::npos) << run.out;
    return;
  }
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(run.err.find("GL debug:"), std::string::npos) << run.err;
  std::set<char> refused;
  int rows = 0;
  for (const std::string& line : split_lines(run.out)) {
    if (line.size() < 2 || line[0] < '1' || line[0] > '7' || line[1] != ' ') continue;
    ++rows;
    EXPECT_EQ(line.find("GL error"), std::string::npos) << line;
    if (line.find(" ok ") != std::string::npos) continue;
    EXPECT_NE(line.find(" unsupported "), std::string::npos) << line;
    refused.insert(line[0]);
  }
  EXPECT_EQ(rows, 7) << run.out;
  EXPECT_EQ(refused, c.refused) << run.out;
}

TEST_P(GlOverride, InteractiveSelectionFallsBackFromEachRefusedRenderer) {
  const OverrideCase& c = GetParam();
  const ProcessResult run =
      velgo(with_renderers({"--off-screen", "--gl-debug", "-f", path("tiny.tsm"), "--frames", "9",
                            "--keys", "1234567"}));
  if (c.startup_refusal != nullptr) {
    EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
    return;
  }
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(run.err.find("GL debug:"), std::string::npos) << run.err;
  size_t reverts = 0;
  for (size_t at = 0;
       (at = run.out.find("failed to initialize. Reverting", at)) != std::string::npos; ++at)
    ++reverts;
  EXPECT_EQ(reverts, c.refused.size()) << run.out;
  for (char key = '1'; key <= '7'; ++key) {
    const bool started = run.out.find(std::string("Visualization with key ") + key +
                                      " initialized") != std::string::npos;
    EXPECT_EQ(started, c.refused.count(key) == 0) << "renderer " << key << "\n" << run.out;
  }
}

INSTANTIATE_TEST_SUITE_P(MesaOverrides, GlOverride, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<OverrideCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
