/*
 * Meshes built by the model generator are checked against closed formulas for a displaced plane
 * and a displaced torus, and the text written for them is checked against the file format. The
 * usual path is from SurfaceOptions through a model and build_mesh to a mesh, whose fine vertices
 * are evaluated and compared in double precision with the position and normal expected at their
 * parameters. Two shared helpers check what patch and torus have in common, the coefficient sums
 * and the triangle connectivity.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>
#include <utility>

#include "model/fine_vertex_evaluation.h"
#include "tests/model/model_fixtures.h"
#include "tools/model_generator.h"
#include "tools/model_writer.h"

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

struct Vec3d {
  double x, y, z;
};

double distance(const Vec3f& a, const Vec3d& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                   (a.z - b.z) * (a.z - b.z));
}

// The displacement the generator documents: amplitude sin(2 pi wu s) cos(2 pi wv t) over the
// normalised parameters, and its derivatives per span.
struct Bump {
  double d, d_u, d_v;
};
// The derivatives are with respect to u and v counted in spans, while s = u / spans_u, so the
// chain rule divides by the span count. With amplitude 0.1, one wave and one span, d_u at s = t =
// 0 is 0.1 * 2 pi, about 0.628.
Bump bump(const SurfaceOptions& o, double s, double t, double spans_u, double spans_v) {
  const double a = kTwoPi * o.waves_u * s, b = kTwoPi * o.waves_v * t;
  return {o.amplitude * std::sin(a) * std::cos(b),
          o.amplitude * kTwoPi * o.waves_u * std::cos(a) * std::cos(b) / spans_u,
          -o.amplitude * kTwoPi * o.waves_v * std::sin(a) * std::sin(b) / spans_v};
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Creates a directory on construction and removes it with its contents on destruction. Its name
// depends on the process id alone, so two objects alive together in one process would share it,
// and the first destroyed would delete the other's files.
class TempDir {
 public:
  TempDir() {
    path_ = std::filesystem::temp_directory_path() /
            ("velgo_generator_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::filesystem::path file(const char* name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

TEST(ModelGenerator, ExampleIsTheWorkedExampleAndItsFileText) {
  const TwoScaleMesh mesh = build_mesh(ExampleModel());
  const TwoScaleMesh expected = worked_example_mesh();
  EXPECT_EQ(mesh.control_vertices, expected.control_vertices);
  ASSERT_EQ(mesh.fine_vertices.size(), 3u);
  for (size_t j = 0; j < 3; ++j) {
    EXPECT_EQ(format_fine_vertex(mesh.fine_vertices[j]),
              format_fine_vertex(expected.fine_vertices[j]));
  }
  TempDir dir;
  std::string error;
  ASSERT_TRUE(write_model(ExampleModel(), dir.file("example.tsm").string(), 0, error)) << error;
  // Comparing the whole text fixes the order of the sections: control vertices, their face, the
  // fine vertex records and last the fine triangle. Whole numbers are written without a decimal
  // point, so 1.0f appears as 1.
  EXPECT_EQ(read_text(dir.file("example.tsm")),
            "3 1\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n3 1\n"
            "0.5 (0 1 0) (0 0 1) 3 (0 1 -1 -1) (1 0 1 0) (2 0 0 1)\n"
            "0.5 (0 1 0) (0 0 1) 3 (0 0 -1 -1) (1 1 1 0) (2 0 0 1)\n"
            "0.5 (0 1 0) (0 0 1) 3 (0 0 -1 -1) (1 0 1 0) (2 1 0 1)\n"
            "0 1 2\n");
  EXPECT_FALSE(std::filesystem::exists(dir.file("example.tsm.partial")));
}

TEST(ModelGenerator, WritingIntoAMissingDirectoryFailsWithTheFileName) {
  TempDir dir;
  std::string error;
  const std::string path = dir.file("no/such/dir/model.tsm").string();
  EXPECT_FALSE(write_model(ExampleModel(), path, 1, error));
  EXPECT_NE(error.find("no/such/dir/model.tsm"), std::string::npos) << error;
}

// The record text read back with the file format's scanf conversions gives every float
// bit for bit.
TEST(ModelGenerator, RecordsReadBackBitExactlyWithTheFormatConversions) {
  const TwoScaleMesh mesh = build_mesh(
      TorusModel({.cv_u = 7, .cv_v = 5, .fine_u = 13, .fine_v = 11, .amplitude = 0.0371}));
  for (const FineScaleVertex& v : mesh.fine_vertices) {
    const std::string text = format_fine_vertex(v);
    const char* p = text.c_str();
    FineScaleVertex back;
    int used = 0;
    // %*[^(] skips up to the next parenthesis and %*c swallows it. Suppressed conversions and %n
    // do not count in the result, so a full match returns 7. %n stores the characters consumed
    // from p, which is what moves p on to the coefficient count.
    ASSERT_EQ(std::sscanf(p, "%f%*[^(]%*c%f %f %f%*c%*[^(]%*c%f %f %f%*c%n", &back.displacement,
                          &back.tangent_u[0], &back.tangent_u[1], &back.tangent_u[2],
                          &back.tangent_v[0], &back.tangent_v[1], &back.tangent_v[2], &used),
              7)
        << text;
    p += used;
    int m = 0;
    ASSERT_EQ(std::sscanf(p, "%d%n", &m, &used), 1);
    p += used;
    ASSERT_EQ(m, 16);
    back.coefficients.resize(m);
    for (CVCoefficient& c : back.coefficients) {
      ASSERT_EQ(
          std::sscanf(p, "%*[^(]%*c%d %f %f %f%*c%n", &c.cv, &c.w_pt, &c.w_du, &c.w_dv, &used), 4);
      p += used;
    }
    // The record ends right after the last closing parenthesis; a newline or trailing space left
    // in the text would fail here.
    EXPECT_EQ(*p, '\0');
    // Bytes are compared because == would accept -0.0 for 0.0 and so miss a lost sign.
    EXPECT_EQ(std::memcmp(&back.displacement, &v.displacement, sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(back.tangent_u.data(), v.tangent_u.data(), 3 * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(back.tangent_v.data(), v.tangent_v.data(), 3 * sizeof(float)), 0);
    EXPECT_EQ(
        std::memcmp(back.coefficients.data(), v.coefficients.data(), 16 * sizeof(CVCoefficient)),
        0);
  }
}

// Weights of every fine vertex: 16 coefficients on existing control vertices, the point
// weights summing to 1 and the derivative weights to 0.
void expect_spline_weights(const TwoScaleMesh& mesh, const char* name) {
  for (size_t j = 0; j < mesh.fine_vertices.size(); ++j) {
    const auto& list = mesh.fine_vertices[j].coefficients;
    ASSERT_EQ(list.size(), 16u) << name;
    double pt = 0, du = 0, dv = 0;
    for (const CVCoefficient& c : list) {
      ASSERT_GE(c.cv, 0) << name;
      ASSERT_LT(static_cast<uint32_t>(c.cv), mesh.control_vertex_count()) << name;
      pt += c.w_pt;
      du += c.w_du;
      dv += c.w_dv;
    }
    // Point weights summing to 1 make the surface move along when the control vertices are shifted
    // together, and derivative weights summing to 0 leave the tangents unchanged by such a shift.
    // The bar allows for the weights being rounded to float.
    EXPECT_NEAR(pt, 1.0, 1e-6) << name << " vertex " << j;
    EXPECT_NEAR(du, 0.0, 1e-6) << name << " vertex " << j;
    EXPECT_NEAR(dv, 0.0, 1e-6) << name << " vertex " << j;
  }
}

// Every triangle index names a fine vertex; on a closed surface every edge is used once in
// each direction, on an open one at most once in each; the winding follows the normal.
void expect_consistent_triangles(const TwoScaleMesh& mesh, bool closed, const char* name) {
  std::map<std::pair<int32_t, int32_t>, int> directed;
  for (const Triangle& t : mesh.faces) {
    Vec3f p[3];
    Vec3f normal_sum;
    for (int k = 0; k < 3; ++k) {
      ASSERT_GE(t.v[k], 0) << name;
      ASSERT_LT(static_cast<uint32_t>(t.v[k]), mesh.fine_vertex_count()) << name;
      const EvaluatedVertex e = evaluate_fine_vertex(mesh, mesh.fine_vertices[t.v[k]]);
      p[k] = e.position;
      normal_sum += e.normal;
      // Edges are counted by direction. Triangles (0, 1, 6) and (0, 6, 5) share an edge, used as 6
      // to 0 by the first and as 0 to 6 by the second. If one of them were wound the other way,
      // one direction would be counted twice.
      ++directed[{t.v[k], t.v[(k + 1) % 3]}];
    }
    EXPECT_GT(dot(cross(p[1] - p[0], p[2] - p[0]), normal_sum), 0.0f) << name;
  }
  for (const auto& [edge, n] : directed) {
    EXPECT_EQ(n, 1) << name;
    const bool has_twin = directed.count({edge.second, edge.first}) == 1;
    if (closed) {
      EXPECT_TRUE(has_twin) << name;
    }
  }
}

// The patch surface is the plane z = 0 with the point (1 + u, 1 + v) at parameters (u, v);
// evaluated fine vertices lie at height d(u, v) with the height field's normal
// (-dd/du, -dd/dv, 1).
TEST(ModelGenerator, PatchVerticesLieOnTheDisplacedPlane) {
  const SurfaceOptions cases[] = {
      {.cv_u = 4, .cv_v = 4, .fine_u = 2, .fine_v = 2, .amplitude = 0.0},
      {.cv_u = 4, .cv_v = 6, .fine_u = 9, .fine_v = 17, .amplitude = 0.1},
      {.cv_u = 11,
       .cv_v = 5,
       .fine_u = 40,
       .fine_v = 12,
       .amplitude = 0.05,
       .waves_u = 2,
       .waves_v = 3},
  };
  for (const SurfaceOptions& o : cases) {
    const std::string name = "patch " + std::to_string(o.cv_u) + "x" + std::to_string(o.cv_v);
    const PatchModel model(o);
    ASSERT_TRUE(PatchModel::valid(o));
    const TwoScaleMesh mesh = build_mesh(model);
    ASSERT_EQ(mesh.fine_vertex_count(), o.fine_u * o.fine_v);
    ASSERT_EQ(mesh.triangle_count(), 2 * (o.fine_u - 1) * (o.fine_v - 1));
    expect_spline_weights(mesh, name.c_str());
    const double spans_u = o.cv_u - 3, spans_v = o.cv_v - 3;
    for (uint32_t j = 0; j < mesh.fine_vertex_count(); ++j) {
      // Vertices are numbered row by row, and the grid includes both borders, hence fine_u - 1. In
      // the second case vertex 13 is column 4 of row 1, so u = 4 * 1 / 8 = 0.5 and v = 1 * 3 / 16
      // = 0.1875.
      const double u = (j % o.fine_u) * spans_u / (o.fine_u - 1);
      const double v = (j / o.fine_u) * spans_v / (o.fine_v - 1);
      const Bump b = bump(o, u / spans_u, v / spans_v, spans_u, spans_v);
      const EvaluatedVertex e = evaluate_fine_vertex(mesh, mesh.fine_vertices[j]);
      EXPECT_LT(distance(e.position, {1 + u, 1 + v, b.d}), 1e-5) << name << " vertex " << j;
      // The expected normal is the cross product of (1, 0, d_u) and (0, 1, d_v), left at its own
      // length, so its z stays 1 and the slopes can be read from x and y.
      EXPECT_LT(distance(e.normal, {-b.d_u, -b.d_v, 1}), 1e-5) << name << " vertex " << j;
    }
    expect_consistent_triangles(mesh, false, name.c_str());
  }
}

// The torus spline meets the exact torus at every knot and stays close to it in between;
// the fine vertices sit at the displacement along the outward normal.
TEST(ModelGenerator, TorusVerticesLieOnTheDisplacedTorus) {
  struct Case {
    SurfaceOptions options;
    double between_knots;  // largest distance of the spline from the torus
  };
  const Case cases[] = {
      {{.cv_u = 32, .cv_v = 16, .fine_u = 128, .fine_v = 64, .amplitude = 0.0}, 1e-4},
      {{.cv_u = 32, .cv_v = 16, .fine_u = 96, .fine_v = 48, .amplitude = 0.03}, 1e-4},
      {{.cv_u = 8,
        .cv_v = 6,
        .fine_u = 40,
        .fine_v = 30,
        .amplitude = 0.02,
        .waves_u = 3,
        .waves_v = 2},
       1e-2},
  };
  const double R = TorusModel::kMajorRadius, r = TorusModel::kMinorRadius;
  for (const Case& c : cases) {
    const SurfaceOptions& o = c.options;
    const std::string name = "torus " + std::to_string(o.cv_u) + "x" + std::to_string(o.cv_v) +
                             " amplitude " + std::to_string(o.amplitude);
    ASSERT_TRUE(TorusModel::valid(o));
    const TwoScaleMesh mesh = build_mesh(TorusModel(o));
    ASSERT_EQ(mesh.fine_vertex_count(), o.fine_u * o.fine_v);
    ASSERT_EQ(mesh.triangle_count(), 2 * o.fine_u * o.fine_v);
    expect_spline_weights(mesh, name.c_str());
    double worst_knot = 0, worst_between = 0, worst_displacement = 0;
    for (uint32_t j = 0; j < mesh.fine_vertex_count(); ++j) {
      // The torus closes on itself, so the last column is one step short of the first and the
      // divisor is fine_u, not fine_u - 1. With 32 control vertices and 128 fine ones, column 6
      // lies at u = 6 * 32 / 128 = 1.5.
      const double u = static_cast<double>(j % o.fine_u) * o.cv_u / o.fine_u;
      const double v = static_cast<double>(j / o.fine_u) * o.cv_v / o.fine_v;
      const double phi = kTwoPi * u / o.cv_u, psi = kTwoPi * v / o.cv_v;
      const FineScaleVertex& record = mesh.fine_vertices[j];
      const FootFrame f =
          compute_foot_frame(record, mesh.control_vertices.data(), mesh.control_vertex_count());
      const EvaluatedVertex e = evaluate_fine_vertex(record, f.pt, f.du, f.dv);
      const Vec3d tube_centre{R * std::cos(phi), R * std::sin(phi), 0};
      const Vec3d outward{std::cos(psi) * std::cos(phi), std::cos(psi) * std::sin(phi),
                          std::sin(psi)};
      const Vec3d on_torus{tube_centre.x + r * outward.x, tube_centre.y + r * outward.y,
                           r * outward.z};
      const double foot_error = distance(f.pt, on_torus);
      // The exact comparison with floor works because the quotient of two small integers comes out
      // as a whole double exactly when the division has no remainder, as for column 4 above: 4 *
      // 32 / 128 = 1.
      const bool at_knot = u == std::floor(u) && v == std::floor(v);
      (at_knot ? worst_knot : worst_between) =
          std::max(at_knot ? worst_knot : worst_between, foot_error);
      // The displacement moves the vertex along the frame normal, which points outward.
      const Vec3f n = e.position - f.pt;
      const double d = bump(o, u / o.cv_u, v / o.cv_v, o.cv_u, o.cv_v).d;
      // The distance moved has no sign, so it is compared with the size of d; whether the vertex
      // went outward or inward is tested separately below.
      worst_displacement =
          std::max(worst_displacement, std::fabs(std::sqrt(dot(n, n)) - std::fabs(d)));
      const Vec3f frame_normal = cross(f.du, f.dv);
      const double outwardness =
          (frame_normal.x * outward.x + frame_normal.y * outward.y + frame_normal.z * outward.z) /
          std::sqrt(dot(frame_normal, frame_normal));
      // A cosine above 0.99 keeps the frame normal within about 8 degrees of the outward
      // direction.
      EXPECT_GT(outwardness, 0.99) << name << " vertex " << j;
      // Vertices with almost no displacement are passed over, because rounding in the difference
      // of positions could decide the sign there.
      if (std::fabs(d) > 1e-4) {
        EXPECT_GT((n.x * outward.x + n.y * outward.y + n.z * outward.z) * d, 0) << name;
      }
    }
    EXPECT_LT(worst_knot, 1e-5) << name;
    EXPECT_LT(worst_between, c.between_knots) << name;
    EXPECT_LT(worst_displacement, 1e-6) << name;
    expect_consistent_triangles(mesh, true, name.c_str());
  }
}

TEST(ModelGenerator, ZeroAmplitudeGivesExactlyZeroDisplacementAndUnitTangents) {
  const SurfaceOptions o{.cv_u = 5, .cv_v = 4, .fine_u = 10, .fine_v = 9, .amplitude = 0.0};
  for (const TwoScaleMesh& mesh : {build_mesh(TorusModel(o)), build_mesh(PatchModel(o))}) {
    for (const FineScaleVertex& v : mesh.fine_vertices) {
      EXPECT_EQ(v.displacement, 0.0f);
      // -0.0f passes the comparison above, yet a zero amplitude times a negative sine gives
      // exactly that, and it would be printed as -0. The text check below needs a plain 0.
      EXPECT_FALSE(std::signbit(v.displacement));
      EXPECT_EQ(format_fine_vertex(v).substr(0, 17), "0 (0 1 0) (0 0 1)");
    }
  }
}

TEST(ModelGenerator, TrianglesComeRowByRow) {
  const SurfaceOptions o{.cv_u = 4, .cv_v = 4, .fine_u = 5, .fine_v = 4};
  const TwoScaleMesh torus = build_mesh(TorusModel(o));
  const TwoScaleMesh patch = build_mesh(PatchModel(o));
  // Cell (a, b) of the torus: triangles 2 (a + 5 b) and the next; the last column and the
  // last row wrap around.
  const std::pair<uint32_t, Triangle> torus_cases[] = {
      {0, {{0, 1, 6}}}, {1, {{0, 6, 5}}}, {8, {{4, 0, 5}}}, {39, {{19, 0, 4}}}};
  // A cell's first triangle is corner, right, diagonal and its second is corner, diagonal, above.
  // Triangle 39 is the second of cell (4, 3): its corner is 4 + 5 * 3 = 19, the diagonal wraps
  // both ways to 0, and the vertex above wraps to 4.
  for (const auto& [k, t] : torus_cases) {
    EXPECT_EQ(std::vector<int32_t>(torus.faces[k].v, torus.faces[k].v + 3),
              std::vector<int32_t>(t.v, t.v + 3))
        << "torus triangle " << k;
  }
  // The patch has 4 cells per row.
  const std::pair<uint32_t, Triangle> patch_cases[] = {
      {0, {{0, 1, 6}}}, {8, {{5, 6, 11}}}, {23, {{13, 19, 18}}}};
  // With 8 triangles per row, triangle 23 is the second of cell (3, 2). Its corner is 3 + 5 * 2 =
  // 13, the diagonal 19 and the vertex above 18, with no wrapping.
  for (const auto& [k, t] : patch_cases) {
    EXPECT_EQ(std::vector<int32_t>(patch.faces[k].v, patch.faces[k].v + 3),
              std::vector<int32_t>(t.v, t.v + 3))
        << "patch triangle " << k;
  }
}

TEST(ModelGenerator, SizesOutsideTheFileFormatAreRejected) {
  struct Case {
    const char* name;
    SurfaceOptions options;
    bool torus, patch;
  };
  const Case cases[] = {
      {"defaults", {}, true, true},
      {"torus minimum", {.cv_u = 3, .cv_v = 3, .fine_u = 3, .fine_v = 3}, true, false},
      {"patch minimum", {.cv_u = 4, .cv_v = 4, .fine_u = 2, .fine_v = 2}, false, true},
      {"no control grid", {.cv_u = 0, .cv_v = 16}, false, false},
      {"fine grid of one row", {.fine_u = 512, .fine_v = 1}, false, false},
      {"more triangles than an int holds", {.fine_u = 65536, .fine_v = 16384}, false, false},
      {"infinite amplitude", {.amplitude = INFINITY}, false, false},
  };
  // The two minimum cases differ because the torus reuses control vertices around the loop, so
  // three per direction do, while the patch needs four for a single span but accepts a fine grid
  // of 2 by 2. For the torus, 65536 * 16384 fine vertices make 2^31 triangles, one more than a
  // 32-bit signed int holds.
  for (const Case& c : cases) {
    EXPECT_EQ(TorusModel::valid(c.options), c.torus) << c.name;
    EXPECT_EQ(PatchModel::valid(c.options), c.patch) << c.name;
  }
}

}  // namespace
