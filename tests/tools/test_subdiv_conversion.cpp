// Small cages converted by velgo_make_model subdiv and loaded back with the model loader.

#include <gtest/gtest.h>
#include <opensubdiv/far/primvarRefiner.h>
#include <opensubdiv/far/topologyDescriptor.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <numeric>

#include "model/fine_vertex_evaluation.h"
#include "model/two_scale_mesh.h"
#include "tests/tools/subdiv_fixtures.h"

namespace {

namespace Far = OpenSubdiv::Far;
namespace Sdc = OpenSubdiv::Sdc;

struct Point {
  double x = 0, y = 0, z = 0;
  void Clear() { x = y = z = 0; }
  void AddWithWeight(const Point& p, double w) {
    x += w * p.x;
    y += w * p.y;
    z += w * p.z;
  }
};

// OpenSubdiv's own limit positions and tangents at the vertices of the last level, on the
// cage's coordinates (refined level by level, then the limit masks).
struct Limit {
  std::vector<Point> position, tangent_1, tangent_2;
};
Limit reference_limit(const TwoScaleMesh& cage, const std::vector<int>& sizes,
                      const std::vector<int>& corners, Sdc::SchemeType scheme, int levels) {
  EXPECT_EQ(std::accumulate(sizes.begin(), sizes.end(), size_t{0}), corners.size());
  Far::TopologyDescriptor desc;
  desc.numVertices = static_cast<int>(cage.control_vertices.size());
  desc.numFaces = static_cast<int>(sizes.size());
  desc.numVertsPerFace = sizes.data();
  desc.vertIndicesPerFace = corners.data();
  Sdc::Options sdc;
  sdc.SetVtxBoundaryInterpolation(Sdc::Options::VTX_BOUNDARY_EDGE_ONLY);
  std::unique_ptr<Far::TopologyRefiner> refiner(
      Far::TopologyRefinerFactory<Far::TopologyDescriptor>::Create(
          desc, Far::TopologyRefinerFactory<Far::TopologyDescriptor>::Options(scheme, sdc)));
  Far::TopologyRefiner::UniformOptions uniform(levels);
  uniform.fullTopologyInLastLevel = true;
  refiner->RefineUniform(uniform);
  std::vector<Point> points(static_cast<size_t>(refiner->GetNumVerticesTotal()));
  for (size_t i = 0; i < cage.control_vertices.size(); ++i) {
    const Vec3f& p = cage.control_vertices[i];
    points[i] = {p.x, p.y, p.z};
  }
  Far::PrimvarRefinerReal<double> primvar(*refiner);
  Point* src = points.data();
  for (int level = 1; level <= levels; ++level) {
    Point* dst = src + refiner->GetLevel(level - 1).GetNumVertices();
    primvar.Interpolate(level, src, dst);
    src = dst;
  }
  const size_t n = static_cast<size_t>(refiner->GetLevel(levels).GetNumVertices());
  Limit limit{std::vector<Point>(n), std::vector<Point>(n), std::vector<Point>(n)};
  primvar.Limit(src, limit.position, limit.tangent_1, limit.tangent_2);
  return limit;
}

// The control polygons of a model file: the corner counts and the corners, in file order.
void read_polygons(const std::string& path, std::vector<int>& sizes, std::vector<int>& corners) {
  std::ifstream in(path);
  size_t n_points = 0, n_polygons = 0;
  in >> n_points >> n_polygons;
  double coordinate;
  for (size_t i = 0; i < 3 * n_points; ++i) in >> coordinate;
  for (size_t f = 0; f < n_polygons; ++f) {
    int k = 0;
    in >> k;
    sizes.push_back(k);
    for (int i = 0; i < k; ++i) corners.push_back(-1), in >> corners.back();
  }
  EXPECT_TRUE(in.good()) << path;
}

double distance(const Vec3f& a, const Point& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                   (a.z - b.z) * (a.z - b.z));
}
double length(const Point& p) { return std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z); }

struct Case {
  const char* name;
  const char* obj;
  std::vector<std::string> options;
  Sdc::SchemeType scheme;
  int levels;
  uint32_t fine_vertices, triangles;  // worked out from the refinement rules
  const char* scheme_line;
};

std::vector<Case> cases() {
  return {
      // 6 faces -> 96 quads at level 2 (V = F + 2 on a closed quad mesh of genus 0).
      {"cube", kCubeObj, {}, Sdc::SCHEME_CATMARK, 2, 98, 192, "with Catmull-Clark"},
      // 4 triangles -> 64 at level 2 (V = F / 2 + 2).
      {"tetrahedron", kTetrahedronObj, {}, Sdc::SCHEME_LOOP, 2, 34, 64, "with Loop"},
      // 4 + 4 * 3 = 16 quads at level 1, 256 at level 3.
      {"pyramid",
       kPyramidObj,
       {"--levels", "3"},
       Sdc::SCHEME_CATMARK,
       3,
       258,
       512,
       "with Catmull-Clark"},
      // The tetrahedron under Catmull-Clark when asked: 12 quads, then 48.
      {"tetrahedron catmark",
       kTetrahedronObj,
       {"--scheme", "catmark"},
       Sdc::SCHEME_CATMARK,
       2,
       50,
       96,
       "with Catmull-Clark"},
  };
}

TEST(SubdivConversion, LoadsBackAtOpenSubdivsLimitWithExactStencils) {
  SubdivScratch dir("conversion");
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const std::string in = dir.write(std::string(c.name) + ".obj", c.obj);
    const std::string out = dir.file(std::string(c.name) + ".tsm");
    std::vector<std::string> args{"subdiv", in, out};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ProcessResult run = run_make_model(args);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find(c.scheme_line), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Coefficients per fine vertex: min "), std::string::npos) << run.out;

    TwoScaleMesh mesh;
    ASSERT_TRUE(mesh.load(out.c_str()));
    EXPECT_EQ(mesh.fine_vertex_count(), c.fine_vertices);
    EXPECT_EQ(mesh.triangle_count(), c.triangles);
    std::vector<int> sizes, corners;
    read_polygons(out, sizes, corners);
    size_t faces = 0;
    for (const char* at = c.obj; (at = std::strstr(at, "f ")); ++at) ++faces;
    EXPECT_EQ(sizes.size(), faces);
    // Assimp splits the OBJ's points per corner; the cage has them welded back.
    size_t points = 0;
    for (const char* at = c.obj; (at = std::strstr(at, "v ")); ++at) ++points;
    EXPECT_EQ(mesh.control_vertex_count(), points);
    const Limit limit = reference_limit(mesh, sizes, corners, c.scheme, c.levels);
    ASSERT_EQ(limit.position.size(), mesh.fine_vertex_count());

    Vec3f centre;
    for (const Vec3f& p : mesh.control_vertices) centre += (1.0f / mesh.control_vertex_count()) * p;
    for (uint32_t j = 0; j < mesh.fine_vertex_count(); ++j) {
      const FineScaleVertex& v = mesh.fine_vertices[j];
      double sum[3] = {0, 0, 0}, scale[3] = {0, 0, 0};
      for (const CVCoefficient& k : v.coefficients) {
        const float w[3] = {k.w_pt, k.w_du, k.w_dv};
        for (int i = 0; i < 3; ++i) {
          sum[i] += w[i];
          scale[i] = std::max(scale[i], double{std::fabs(w[i])});
        }
      }
      ASSERT_NEAR(sum[0], 1.0, 1e-6) << "vertex " << j;
      ASSERT_NEAR(sum[1], 0.0, 1e-6 * scale[1]) << "vertex " << j;
      ASSERT_NEAR(sum[2], 0.0, 1e-6 * scale[2]) << "vertex " << j;
      EXPECT_EQ(v.displacement, 0.0f);
      EXPECT_EQ(v.tangent_u, (std::array<float, 3>{0, 1, 0}));
      EXPECT_EQ(v.tangent_v, (std::array<float, 3>{0, 0, 1}));

      const FootFrame f =
          compute_foot_frame(v, mesh.control_vertices.data(), mesh.control_vertex_count());
      ASSERT_LT(distance(f.pt, limit.position[j]), 1e-5) << "vertex " << j;
      ASSERT_LT(distance(f.du, limit.tangent_1[j]), 1e-5 * length(limit.tangent_1[j]));
      ASSERT_LT(distance(f.dv, limit.tangent_2[j]), 1e-5 * length(limit.tangent_2[j]));
      // The frame normal points out of these convex cages, so shading faces the viewer.
      const EvaluatedVertex e = evaluate_fine_vertex(mesh, v);
      EXPECT_EQ(e.position, f.pt);
      ASSERT_GT(dot(e.normal, f.pt - centre), 0.0f) << "vertex " << j;
    }
  }
}

TEST(SubdivConversion, SimplifiedCageKeepsAboutTheAskedFaceCount) {
  SubdivScratch dir("simplify");
  const std::string in = dir.write("sphere.obj", sphere_obj(1.0, 24, 48));
  const std::string out = dir.file("sphere.tsm");
  const ProcessResult run =
      run_make_model({"subdiv", in, out, "--cage-faces", "200", "--levels", "1"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("(asked for 200)"), std::string::npos) << run.out;
  TwoScaleMesh mesh;
  ASSERT_TRUE(mesh.load(out.c_str()));
  // A closed triangle mesh: V = F / 2 + 2 for the cage, and Loop makes 4 faces of each.
  const uint32_t cage_faces = mesh.triangle_count() / 4;
  EXPECT_GE(cage_faces, 150u);
  EXPECT_LE(cage_faces, 200u);
  EXPECT_EQ(mesh.control_vertex_count(), cage_faces / 2 + 2);
}

}  // namespace
