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
