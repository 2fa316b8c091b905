#include <gtest/gtest.h>

#include <string>

#include "model/two_scale_mesh.h"
#include "tests/model/model_fixtures.h"

namespace {

std::string report(const TwoScaleMesh& mesh) {
  testing::internal::CaptureStdout();
  mesh.print_statistics();
  return testing::internal::GetCapturedStdout();
}

FineScaleVertex vertex_with(std::vector<CVCoefficient> coefficients) {
  FineScaleVertex v;
  v.coefficients = std::move(coefficients);
  return v;
}

TEST(ModelStatistics, WorkedExamplePrintsTheFiveLines) {
  EXPECT_EQ(report(worked_example_mesh()),
            "Control vertices number : 3.\n"
            "Fine scale vertices/faces number : 3/1.\n"
            "Total/average/max number of CV coefficients: 9, 3.000000, 3.\n"
            "Zero CV coefficients: 6, 66.666667%\n"
            "Memory required for fine scale description: 0.000160Mb.\n");
}

TEST(ModelStatistics, CountsAverageMaxAndZeroPointWeights) {
  struct Case {
    const char* name;
    std::vector<FineScaleVertex> vertices;
    std::string coefficients_line, zero_line;
  };
  const CVCoefficient full{0, 0.5f, 1, 1};
  const CVCoefficient zero_pt{0, 0.0f, 1, 1};      // counts as zero: only w_pt is looked at
  const CVCoefficient minus_zero{0, -0.0f, 0, 0};  // -0 equals 0
  const std::vector<Case> cases = {
      {"three non-zero each",
       {vertex_with({full, full, full}), vertex_with({full, full, full})},
       "Total/average/max number of CV coefficients: 6, 3.000000, 3.\n",
       "Zero CV coefficients: 0, 0.000000%\n"},
      {"uneven lists",
       {vertex_with({full}), vertex_with({}), vertex_with({zero_pt, full, minus_zero, full})},
       "Total/average/max number of CV coefficients: 5, 1.666667, 4.\n",
       "Zero CV coefficients: 2, 40.000000%\n"},
      {"no coefficients at all",
       {vertex_with({}), vertex_with({})},
       "Total/average/max number of CV coefficients: 0, 0.000000, 0.\n",
       "Zero CV coefficients: 0, 0.000000%\n"},
      {"no fine vertices",
       {},
       "Total/average/max number of CV coefficients: 0, 0.000000, 0.\n",
       "Zero CV coefficients: 0, 0.000000%\n"},
  };
  for (const Case& c : cases) {
    TwoScaleMesh mesh;
    mesh.control_vertices = {{0, 0, 0}};
    mesh.fine_vertices = c.vertices;
    const std::string text = report(mesh);
    EXPECT_NE(text.find(c.coefficients_line), std::string::npos) << c.name << "\n" << text;
    EXPECT_NE(text.find(c.zero_line), std::string::npos) << c.name << "\n" << text;
    EXPECT_EQ(text.find("nan"), std::string::npos) << c.name;
  }
}

TEST(ModelStatistics, MemoryFigureCountsSixteenBytesPerCoefficientPlusTwentyFour) {
  TwoScaleMesh mesh;
  mesh.control_vertices = {{0, 0, 0}};
  // (16 * 65536 + 24) / 1048576 = 1.0000228...
  mesh.fine_vertices.assign(4096, vertex_with(std::vector<CVCoefficient>(16)));
  mesh.faces.resize(7);
  const std::string text = report(mesh);
  EXPECT_NE(text.find("Fine scale vertices/faces number : 4096/7.\n"), std::string::npos);
  EXPECT_NE(text.find("Zero CV coefficients: 65536, 100.000000%\n"), std::string::npos);
  EXPECT_NE(text.find("Memory required for fine scale description: 1.000023Mb.\n"),
            std::string::npos)
      << text;
}

}  // namespace
