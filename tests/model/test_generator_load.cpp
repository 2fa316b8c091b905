/*
 * Checks that models survive the trip through a model file. The first test writes each generated
 * source to a file, loads it and compares the result with a mesh built directly from the same
 * source. The other two pin the exact statistics text of the small example and check the size and
 * shape of the default torus file. Files go into a directory named after the process, which
 * TempDir removes when the test ends.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <string>

#include "model/fine_vertex_evaluation.h"
#include "tools/model_generator.h"
#include "tools/model_writer.h"

namespace {

class TempDir {
 public:
  TempDir() {
    // The process id keeps test processes that run at the same time apart. Two objects alive in
    // one process would share the directory, and the first one destroyed would delete it for both.
    path_ = std::filesystem::temp_directory_path() /
            ("velgo_generator_load_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string file(const char* name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

template <typename T>
bool same_bits(const std::vector<T>& a, const std::vector<T>& b) {
  // The sizes must match before memcmp, which reads a.size() elements from both sides. An empty
  // vector may return a null data(), so that case never reaches memcmp.
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// The loaded model is the generated one, every float bit for bit.
void expect_identical(const TwoScaleMesh& loaded, const TwoScaleMesh& made, const char* name) {
  EXPECT_TRUE(same_bits(loaded.control_vertices, made.control_vertices)) << name;
  EXPECT_EQ(loaded.modified, std::vector<bool>(made.control_vertices.size(), false)) << name;
  // ASSERT leaves this function on a mismatch, so the loop below can index both lists with the
  // same j.
  ASSERT_EQ(loaded.fine_vertices.size(), made.fine_vertices.size()) << name;
  for (size_t j = 0; j < made.fine_vertices.size(); ++j) {
    const FineScaleVertex& a = loaded.fine_vertices[j];
    const FineScaleVertex& b = made.fine_vertices[j];
    ASSERT_EQ(std::memcmp(&a.displacement, &b.displacement, sizeof(float)), 0) << name << " " << j;
    ASSERT_EQ(a.tangent_u, b.tangent_u) << name << " " << j;
    ASSERT_EQ(a.tangent_v, b.tangent_v) << name << " " << j;
    ASSERT_TRUE(same_bits(a.coefficients, b.coefficients)) << name << " " << j;
  }
  EXPECT_TRUE(same_bits(loaded.faces, made.faces)) << name;
}

TEST(GeneratedModels, LoadBackToWhatWasGenerated) {
  struct Case {
    const char* name;
    std::unique_ptr<ModelSource> source;
  };
  Case cases[] = {
      {"example", std::make_unique<ExampleModel>()},
      {"torus", std::make_unique<TorusModel>(SurfaceOptions{
                    .cv_u = 9, .cv_v = 5, .fine_u = 70, .fine_v = 33, .amplitude = 0.0417})},
      {"flat torus", std::make_unique<TorusModel>(SurfaceOptions{
                         .cv_u = 3, .cv_v = 3, .fine_u = 3, .fine_v = 3, .amplitude = 0})},
      {"patch", std::make_unique<PatchModel>(SurfaceOptions{
                    .cv_u = 6, .cv_v = 4, .fine_u = 31, .fine_v = 8, .amplitude = 1e-7})},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.file(c.name);
    std::string error;
    ASSERT_TRUE(write_model(*c.source, path, 3, error)) << error;
    TwoScaleMesh loaded;
    ASSERT_TRUE(loaded.load(path.c_str())) << c.name;
    expect_identical(loaded, build_mesh(*c.source), c.name);
  }
}

TEST(GeneratedModels, LoadedExamplePrintsTheReport) {
  TempDir dir;
  const std::string path = dir.file("example.tsm");
  std::string error;
  ASSERT_TRUE(write_model(ExampleModel(), path, 1, error)) << error;
  TwoScaleMesh mesh;
  ASSERT_TRUE(mesh.load(path.c_str()));
  testing::internal::CaptureStdout();
  mesh.print_statistics();
  // Three fine vertices with three coefficients each give 9 in total and 3 on average, and 6 zeros
  // of 9 are 66.666667%.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Control vertices number : 3.\n"
            "Fine scale vertices/faces number : 3/1.\n"
            "Total/average/max number of CV coefficients: 9, 3.000000, 3.\n"
            "Zero CV coefficients: 6, 66.666667%\n"
            "Memory required for fine scale description: 0.000160Mb.\n");
}

// The model the build writes: the default torus, its fine vertices near the torus surface.
TEST(GeneratedModels, DefaultModelOfTheBuildLoads) {
  TwoScaleMesh mesh;
  ASSERT_TRUE(mesh.load(VELGO_DEFAULT_MODEL_PATH)) << VELGO_DEFAULT_MODEL_PATH;
  EXPECT_EQ(mesh.control_vertex_count(), 32u * 16u);
  EXPECT_EQ(mesh.fine_vertex_count(), 512u * 256u);
  // The grid closes in both directions, so each of the 512 * 256 fine vertices accounts for one
  // cell of two triangles.
  EXPECT_EQ(mesh.triangle_count(), 2u * 512u * 256u);
  const double R = TorusModel::kMajorRadius, r = TorusModel::kMinorRadius;
  const double amplitude = SurfaceOptions{}.amplitude;
  for (uint32_t j = 0; j < mesh.fine_vertex_count(); j += 97) {
    const EvaluatedVertex e = evaluate_fine_vertex(mesh, mesh.fine_vertices[j]);
    // Distance from the z axis less R, then combined with z, gives the distance from the circle in
    // the middle of the tube. A point at (R + r, 0, 0) gives ring = r and a distance of exactly r.
    const double ring = std::hypot(e.position.x, e.position.y) - R;
    const double from_tube_centre = std::hypot(ring, static_cast<double>(e.position.z));
    EXPECT_LT(std::fabs(from_tube_centre - r), amplitude + 1e-3) << "vertex " << j;
  }
}

}  // namespace
