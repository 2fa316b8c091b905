#include "tools/model_generator.h"

#include <cmath>
#include <numbers>

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr uint64_t kMaxCount = 0x7fffffff;  // counts and indices are read as "%d"

// Adding +0 turns a -0 into 0, so that zero weights and displacements are written as "0".
float to_float(double x) { return static_cast<float>(x + 0.0); }

// The 16 coefficients of a bicubic span: control vertex (column[a], row[b]) gets the
// spline weight and the weights of the two parameter derivatives.
void fill_coefficients(const uint32_t column[4], const uint32_t row[4], uint32_t cv_u, double t_u,
                       double t_v, std::vector<CVCoefficient>& out) {
  double bu[4], dbu[4], bv[4], dbv[4];
  bspline_weights(t_u, bu, dbu);
  bspline_weights(t_v, bv, dbv);
  out.resize(16);
  for (int b = 0; b < 4; ++b) {
    for (int a = 0; a < 4; ++a) {
      CVCoefficient& c = out[4 * b + a];
      c.cv = static_cast<int32_t>(column[a] + cv_u * row[b]);
      c.w_pt = to_float(bu[a] * bv[b]);
      c.w_du = to_float(dbu[a] * bv[b]);
      c.w_dv = to_float(bu[a] * dbv[b]);
    }
  }
}

// Span index and position in the span of parameter x in [0, spans].
void split_parameter(double x, uint32_t spans, uint32_t& span, double& t) {
  span = static_cast<uint32_t>(std::floor(x));
  if (span >= spans) span = spans - 1;  // the far edge of an open patch
  t = x - span;
}

void set_surface_record(const Displacement& d, double spans_u, double spans_v,
                        FineScaleVertex& out) {
  out.displacement = to_float(d.d);
  // d is given over normalised parameters; the frame's du, dv are per span.
  out.tangent_u = {to_float(d.d_s / spans_u), 1.0f, 0.0f};
  out.tangent_v = {to_float(d.d_t / spans_v), 0.0f, 1.0f};
}

// The two triangles of grid cell (a, b), counter-clockwise seen from the side the frame
// normal du x dv points to.
Triangle cell_triangle(uint32_t k, uint32_t a, uint32_t b, uint32_t a1, uint32_t b1,
                       uint32_t row_length) {
  const int32_t v00 = static_cast<int32_t>(a + row_length * b);
  const int32_t v10 = static_cast<int32_t>(a1 + row_length * b);
  const int32_t v01 = static_cast<int32_t>(a + row_length * b1);
  const int32_t v11 = static_cast<int32_t>(a1 + row_length * b1);
  return k % 2 == 0 ? Triangle{{v00, v10, v11}} : Triangle{{v00, v11, v01}};
}

bool counts_fit(const SurfaceOptions& o) {
  const uint64_t cvs = uint64_t{o.cv_u} * o.cv_v;
  const uint64_t fine = uint64_t{o.fine_u} * o.fine_v;
  return cvs <= kMaxCount && 2 * fine <= kMaxCount && std::isfinite(o.amplitude);
}

}  // namespace

void bspline_weights(double t, double w[4], double dw[4]) {
  const double s = 1.0 - t;
  w[0] = s * s * s / 6.0;
  w[1] = (3.0 * t * t * t - 6.0 * t * t + 4.0) / 6.0;
  w[2] = (-3.0 * t * t * t + 3.0 * t * t + 3.0 * t + 1.0) / 6.0;
  w[3] = t * t * t / 6.0;
  dw[0] = -s * s / 2.0;
  dw[1] = (3.0 * t * t - 4.0 * t) / 2.0;
  dw[2] = (-3.0 * t * t + 2.0 * t + 1.0) / 2.0;
  dw[3] = t * t / 2.0;
}

Displacement surface_displacement(const SurfaceOptions& o, double s, double t) {
  if (o.amplitude == 0.0) return {0.0, 0.0, 0.0};
  const double ku = kTwoPi * o.waves_u;
  const double kv = kTwoPi * o.waves_v;
  const double su = std::sin(ku * s), cu = std::cos(ku * s);
  const double sv = std::sin(kv * t), cv = std::cos(kv * t);
  return {o.amplitude * su * cv, o.amplitude * ku * cu * cv, -o.amplitude * kv * su * sv};
}

TwoScaleMesh build_mesh(const ModelSource& source) {
  TwoScaleMesh mesh;
  mesh.control_vertices.resize(source.control_vertex_count());
  for (uint32_t i = 0; i < source.control_vertex_count(); ++i) {
    mesh.control_vertices[i] = source.control_vertex(i);
  }
  mesh.modified.assign(mesh.control_vertices.size(), false);
  mesh.fine_vertices.resize(source.fine_vertex_count());
  for (uint32_t j = 0; j < source.fine_vertex_count(); ++j) {
    source.fine_vertex(j, mesh.fine_vertices[j]);
  }
  mesh.faces.resize(source.triangle_count());
  for (uint32_t k = 0; k < source.triangle_count(); ++k) mesh.faces[k] = source.triangle(k);
  return mesh;
}

// The worked example of the file format.

Vec3f ExampleModel::control_vertex(uint32_t i) const {
  static constexpr Vec3f kPositions[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  return kPositions[i % 3];
}

void ExampleModel::polygon(uint32_t, std::vector<int32_t>& corners) const { corners = {0, 1, 2}; }

void ExampleModel::fine_vertex(uint32_t j, FineScaleVertex& out) const {
  out.displacement = 0.5f;
  out.tangent_u = {0.0f, 1.0f, 0.0f};
  out.tangent_v = {0.0f, 0.0f, 1.0f};
  // foot_du = CV1 - CV0, foot_dv = CV2 - CV0, foot_pt on control vertex j.
  out.coefficients = {{0, j == 0 ? 1.0f : 0.0f, -1.0f, -1.0f},
                      {1, j == 1 ? 1.0f : 0.0f, 1.0f, 0.0f},
                      {2, j == 2 ? 1.0f : 0.0f, 0.0f, 1.0f}};
}

Triangle ExampleModel::triangle(uint32_t) const { return Triangle{{0, 1, 2}}; }

// Torus.

bool TorusModel::valid(const SurfaceOptions& o) {
  return o.cv_u >= 3 && o.cv_v >= 3 && o.fine_u >= 3 && o.fine_v >= 3 && counts_fit(o);
}

Vec3f TorusModel::control_vertex(uint32_t i) const {
  const uint32_t cu = options_.cv_u, cv = options_.cv_v;
  // A uniform cubic B-spline through points on a circle, at a knot, lands on the circle
  // scaled by (2 + cos(step)) / 3; dividing by that factor puts the knots on the torus.
  const double ku = (2.0 + std::cos(kTwoPi / cu)) / 3.0;
  const double kv = (2.0 + std::cos(kTwoPi / cv)) / 3.0;
  const double phi = kTwoPi * (i % cu) / cu;
  const double psi = kTwoPi * (i / cu) / cv;
  const double ring = kMajorRadius / ku + kMinorRadius / (ku * kv) * std::cos(psi);
  return {to_float(ring * std::cos(phi)), to_float(ring * std::sin(phi)),
          to_float(kMinorRadius / kv * std::sin(psi))};
}

void TorusModel::polygon(uint32_t i, std::vector<int32_t>& corners) const {
  const uint32_t cu = options_.cv_u, cv = options_.cv_v;
  const uint32_t a = i % cu, b = i / cu, a1 = (a + 1) % cu, b1 = (b + 1) % cv;
  corners = {static_cast<int32_t>(a + cu * b), static_cast<int32_t>(a1 + cu * b),
             static_cast<int32_t>(a1 + cu * b1), static_cast<int32_t>(a + cu * b1)};
}

void TorusModel::parameters(uint32_t j, double& u, double& v) const {
  u = static_cast<double>(j % options_.fine_u) * options_.cv_u / options_.fine_u;
  v = static_cast<double>(j / options_.fine_u) * options_.cv_v / options_.fine_v;
}

void TorusModel::fine_vertex(uint32_t j, FineScaleVertex& out) const {
  const uint32_t cu = options_.cv_u, cv = options_.cv_v;
  double u, v, t_u, t_v;
  parameters(j, u, v);
  uint32_t span_u, span_v;
  split_parameter(u, cu, span_u, t_u);
  split_parameter(v, cv, span_v, t_v);
  uint32_t column[4], row[4];
  for (uint32_t k = 0; k < 4; ++k) {
    column[k] = (span_u + cu - 1 + k) % cu;
    row[k] = (span_v + cv - 1 + k) % cv;
  }
  fill_coefficients(column, row, cu, t_u, t_v, out.coefficients);
  set_surface_record(surface_displacement(options_, u / cu, v / cv), cu, cv, out);
}

Triangle TorusModel::triangle(uint32_t k) const {
  const uint32_t fu = options_.fine_u, fv = options_.fine_v;
  const uint32_t cell = k / 2, a = cell % fu, b = cell / fu;
  return cell_triangle(k, a, b, (a + 1) % fu, (b + 1) % fv, fu);
}

// Flat patch.

bool PatchModel::valid(const SurfaceOptions& o) {
  return o.cv_u >= 4 && o.cv_v >= 4 && o.fine_u >= 2 && o.fine_v >= 2 && counts_fit(o);
}

Vec3f PatchModel::control_vertex(uint32_t i) const {
  return {static_cast<float>(i % options_.cv_u), static_cast<float>(i / options_.cv_u), 0.0f};
}

void PatchModel::polygon(uint32_t i, std::vector<int32_t>& corners) const {
  const uint32_t cu = options_.cv_u, a = i % (cu - 1), b = i / (cu - 1);
  corners = {static_cast<int32_t>(a + cu * b), static_cast<int32_t>(a + 1 + cu * b),
             static_cast<int32_t>(a + 1 + cu * (b + 1)), static_cast<int32_t>(a + cu * (b + 1))};
}

void PatchModel::parameters(uint32_t j, double& u, double& v) const {
  u = static_cast<double>(j % options_.fine_u) * (options_.cv_u - 3) / (options_.fine_u - 1);
  v = static_cast<double>(j / options_.fine_u) * (options_.cv_v - 3) / (options_.fine_v - 1);
}

void PatchModel::fine_vertex(uint32_t j, FineScaleVertex& out) const {
  const uint32_t spans_u = options_.cv_u - 3, spans_v = options_.cv_v - 3;
  double u, v, t_u, t_v;
  parameters(j, u, v);
  uint32_t span_u, span_v;
  split_parameter(u, spans_u, span_u, t_u);
  split_parameter(v, spans_v, span_v, t_v);
  uint32_t column[4], row[4];
  for (uint32_t k = 0; k < 4; ++k) {
    column[k] = span_u + k;
    row[k] = span_v + k;
  }
  fill_coefficients(column, row, options_.cv_u, t_u, t_v, out.coefficients);
  set_surface_record(surface_displacement(options_, u / spans_u, v / spans_v), spans_u, spans_v,
                     out);
}

Triangle PatchModel::triangle(uint32_t k) const {
  const uint32_t fu = options_.fine_u;
  const uint32_t cell = k / 2, a = cell % (fu - 1), b = cell / (fu - 1);
  return cell_triangle(k, a, b, a + 1, b + 1, fu);
}
