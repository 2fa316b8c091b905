// Converted meshes run in the real velgo binary (under a display: label gl).

#include <gtest/gtest.h>

#include "tests/tools/subdiv_fixtures.h"

namespace {

void expect_velgo_draws(const std::string& model) {
  const ProcessResult run = run_process(VELGO_EXE, {"-f", model, "--frames", "3"}, 120.0);
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("... loaded."), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Visualization with key 1 initialized"), std::string::npos) << run.out;
}

TEST(SubdivInVelgo, ConvertedCubeDraws) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs a display: run under tools/with_display.sh";
  SubdivScratch dir("velgo");
  const std::string cage = dir.write("cube.obj", kCubeObj);
  const std::string out = dir.file("cube.tsm");
  const ProcessResult run = run_make_model({"subdiv", cage, out});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  expect_velgo_draws(out);
}

// A mesh of a format no other test reads, from the Debian sample collection.
TEST(SubdivInVelgo, SampleThreeDsMeshDraws) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs a display: run under tools/with_display.sh";
  const std::string sample = "/usr/share/assimp/models/3DS/fels.3ds";
  if (!std::filesystem::exists(sample)) {
    GTEST_SKIP() << sample << " is missing: install assimp-testmodels";
  }
  SubdivScratch dir("velgo_sample");
  const std::string out = dir.file("fels.tsm");
  const ProcessResult run = run_make_model({"subdiv", sample, out});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  expect_velgo_draws(out);
}

}  // namespace

// Converted sample meshes pass validation with every renderer against its own reference:
// a 3DS mesh of displacement 0, and a scanned PLY mesh simplified and displaced back onto
// itself, where renderer 3 draws the foot surface and the others the displaced one.
TEST(SubdivInVelgo, SampleMeshesPassValidation) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs a display: run under tools/with_display.sh";
  struct Case {
    const char* name;
    std::string sample;
    std::vector<std::string> options;
  };
  const std::string wuson = "/usr/share/assimp/models/PLY/Wuson.ply";
  const Case cases[] = {
      {"fels", "/usr/share/assimp/models/3DS/fels.3ds", {}},
      {"wuson_displaced", wuson, {"--cage-faces", "500", "--displace-from", wuson}},
  };
  SubdivScratch dir("velgo_validate");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!std::filesystem::exists(c.sample)) {
      GTEST_SKIP() << c.sample << " is missing: install assimp-testmodels";
    }
    const std::string out = dir.file(std::string(c.name) + ".tsm");
    std::vector<std::string> args = {"subdiv", c.sample, out};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ProcessResult made = run_make_model(args);
    ASSERT_EQ(made.exit_code, 0) << made.err;
    const ProcessResult run = run_process(VELGO_EXE, {"-f", out, "--validate"}, 240.0);
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    for (const char* key : {"1", "2", "3", "6"}) {
      const std::string start = std::string("\nRenderer ") + key + ": coverage mismatch";
      const size_t at = run.out.find(start);
      ASSERT_NE(at, std::string::npos) << run.out;
      const std::string line = run.out.substr(at + 1, run.out.find('\n', at + 1) - at - 1);
      EXPECT_NE(line.find(": Success"), std::string::npos) << line;
    }
    EXPECT_EQ(run.out.find("not comparable"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Validation passed."), std::string::npos) << run.out;
  }
}
