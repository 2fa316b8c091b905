#pragma once

#include <cstdint>
#include <vector>

#include "model/two_scale_mesh.h"
#include "model/vec3f.h"

// A two-scale model described procedurally and produced one record at a time, so that a
// file of any size can be written without holding the whole model in memory.
class ModelSource {
 public:
  virtual ~ModelSource() = default;

  virtual uint32_t control_vertex_count() const = 0;
  virtual Vec3f control_vertex(uint32_t i) const = 0;
  virtual uint32_t polygon_count() const = 0;
  // Corner indices of control polygon i, replacing what corners held.
  virtual void polygon(uint32_t i, std::vector<int32_t>& corners) const = 0;
  virtual uint32_t fine_vertex_count() const = 0;
  // Fine vertex j, replacing what out held (its coefficient list is reused).
  virtual void fine_vertex(uint32_t j, FineScaleVertex& out) const = 0;
  virtual uint32_t triangle_count() const = 0;
  virtual Triangle triangle(uint32_t k) const = 0;
};

// The whole model in memory, as a successful load would leave it (modified all clear,
// bbox not computed).
TwoScaleMesh build_mesh(const ModelSource& source);

// The three control vertices, one polygon, three fine vertices and one triangle of the
// file format's worked example: positions (0, 0, 0.5), (1, 0, 0.5), (0, 1, 0.5).
class ExampleModel final : public ModelSource {
 public:
  uint32_t control_vertex_count() const override { return 3; }
  Vec3f control_vertex(uint32_t i) const override;
  uint32_t polygon_count() const override { return 1; }
  void polygon(uint32_t i, std::vector<int32_t>& corners) const override;
  uint32_t fine_vertex_count() const override { return 3; }
  void fine_vertex(uint32_t j, FineScaleVertex& out) const override;
  uint32_t triangle_count() const override { return 1; }
  Triangle triangle(uint32_t k) const override;
};

// Sizes and displacement of a generated surface. The displacement at normalised surface
// parameters (s, t) in [0, 1] is amplitude sin(2 pi waves_u s) cos(2 pi waves_v t).
struct SurfaceOptions {
  uint32_t cv_u = 32;
  uint32_t cv_v = 16;
  uint32_t fine_u = 512;
  uint32_t fine_v = 256;
  double amplitude = 0.02;
  uint32_t waves_u = 16;
  uint32_t waves_v = 8;
};

// Displacement of the surfaces at normalised parameters (s, t) and its derivatives
// d/ds and d/dt; exactly 0 (never -0) when the amplitude is 0.
struct Displacement {
  double d;
  double d_s;
  double d_t;
};
Displacement surface_displacement(const SurfaceOptions& options, double s, double t);

// Uniform cubic B-spline basis at t in [0, 1]: the weights of the four control points of a
// span, and of the derivative with respect to t.
void bspline_weights(double t, double weights[4], double derivative_weights[4]);

// A torus around the z axis, major radius kMajorRadius, tube radius kMinorRadius, as a
// periodic bicubic B-spline over a cv_u x cv_v control grid (u around the z axis, v around
// the tube; control vertex i + cv_u j). The control grid is scaled so that the spline meets
// the exact torus at every knot. Fine vertex a + fine_u b sits at parameters
// u = a cv_u / fine_u, v = b cv_v / fine_v (in spans), with 16 coefficients (weights of
// the spline and of its u and v derivatives), displaced along the outward normal; the
// tangents are (dd/du, 1, 0) and (dd/dv, 0, 1). Two triangles per grid cell, row by row.
class TorusModel final : public ModelSource {
 public:
  static constexpr double kMajorRadius = 1.0;
  static constexpr double kMinorRadius = 0.35;

  // Needs cv_u, cv_v >= 3 and fine_u, fine_v >= 1 (checked by valid()).
  explicit TorusModel(const SurfaceOptions& options) : options_(options) {}
  static bool valid(const SurfaceOptions& options);

  uint32_t control_vertex_count() const override { return options_.cv_u * options_.cv_v; }
  Vec3f control_vertex(uint32_t i) const override;
  uint32_t polygon_count() const override { return options_.cv_u * options_.cv_v; }
  void polygon(uint32_t i, std::vector<int32_t>& corners) const override;
  uint32_t fine_vertex_count() const override { return options_.fine_u * options_.fine_v; }
  void fine_vertex(uint32_t j, FineScaleVertex& out) const override;
  uint32_t triangle_count() const override { return 2 * options_.fine_u * options_.fine_v; }
  Triangle triangle(uint32_t k) const override;

  // Parameters (in spans) of fine vertex j.
  void parameters(uint32_t j, double& u, double& v) const;

 private:
  SurfaceOptions options_;
};

// A flat open patch: control vertex i + cv_u j at (i, j, 0), a bicubic B-spline whose
// surface is exactly the plane z = 0 with the point (1 + u, 1 + v, 0) at parameters (u, v),
// u in [0, cv_u - 3], v in [0, cv_v - 3]. Fine vertex a + fine_u b sits at
// u = a (cv_u - 3) / (fine_u - 1), v likewise, displaced along +z; tangents as the torus.
// Two triangles per grid cell, row by row.
class PatchModel final : public ModelSource {
 public:
  // Needs cv_u, cv_v >= 4 and fine_u, fine_v >= 2 (checked by valid()).
  explicit PatchModel(const SurfaceOptions& options) : options_(options) {}
  static bool valid(const SurfaceOptions& options);

  uint32_t control_vertex_count() const override { return options_.cv_u * options_.cv_v; }
  Vec3f control_vertex(uint32_t i) const override;
  uint32_t polygon_count() const override { return (options_.cv_u - 1) * (options_.cv_v - 1); }
  void polygon(uint32_t i, std::vector<int32_t>& corners) const override;
  uint32_t fine_vertex_count() const override { return options_.fine_u * options_.fine_v; }
  void fine_vertex(uint32_t j, FineScaleVertex& out) const override;
  uint32_t triangle_count() const override {
    return 2 * (options_.fine_u - 1) * (options_.fine_v - 1);
  }
  Triangle triangle(uint32_t k) const override;

  void parameters(uint32_t j, double& u, double& v) const;

 private:
  SurfaceOptions options_;
};
