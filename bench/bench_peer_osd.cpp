// Velgo's full-stencil evaluators against OpenSubdiv's on the same limit stencils: a torus
// cage of 32 x 16 quads (Catmull-Clark, every vertex of valence 4, so every point has the 16
// coefficients of a bicubic patch), refined by Far, its limit stencil table (point, du, dv)
// at 2,048 locations per face, 1,048,576 points. OpenSubdiv evaluates point + du + dv; Velgo
// evaluates the same sums in its foot-frame output (9 floats per point: pt, du, dv), so the
// outputs compare float for float. The GL evaluators of both run on one off-screen context
// (EGL, no display needed). Rates are the best of several runs; the last two lines are the
// speedups of Velgo's CPU evaluator against OpenSubdiv's CPU ones. Exits with 1 when an
// output differs from OpenSubdiv's CpuEvaluator's by more than 1e-4 of the largest value.

#include <GL/glew.h>
#include <opensubdiv/far/ptexIndices.h>
#include <opensubdiv/far/stencilTableFactory.h>
#include <opensubdiv/far/topologyDescriptor.h>
#include <opensubdiv/osd/cpuEvaluator.h>
#include <opensubdiv/osd/glComputeEvaluator.h>
#include <opensubdiv/osd/glXFBEvaluator.h>
#include <opensubdiv/osd/ompEvaluator.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gl/gl_capabilities.h"
#include "gl/gl_entry_points.h"
#include "gl/offscreen_context.h"
#include "gl/stencil_evaluator_compute.h"
#include "gl/stencil_evaluator_xfb.h"
#include "model/stencil_evaluator.h"
#include "model/stencil_table.h"
#include "model/worker_pool.h"

namespace {

using namespace OpenSubdiv;

constexpr int kCageU = 32, kCageV = 16;
constexpr int kSamplesS = 64, kSamplesT = 32;  // per face: 2,048 locations
constexpr int kFloats = 9;                     // pt, du, dv per point

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The best time of `runs` calls of f (after one warm-up call), in seconds.
double best_of(int runs, const std::function<void()>& f) {
  f();
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const double t0 = now();
    f();
    best = std::min(best, now() - t0);
  }
  return best;
}

struct Cage {
  std::vector<float> positions;  // 3 per vertex
  std::vector<int> verts_per_face;
  std::vector<int> face_verts;
};

// A torus of kCageU x kCageV quads around the z axis.
Cage torus_cage() {
  Cage c;
  for (int j = 0; j < kCageV; ++j) {
    for (int i = 0; i < kCageU; ++i) {
      const double u = 2 * M_PI * i / kCageU, v = 2 * M_PI * j / kCageV;
      const double r = 1.0 + 0.4 * std::cos(v);
      c.positions.insert(c.positions.end(), {float(r * std::cos(u)), float(r * std::sin(u)),
                                             float(0.4 * std::sin(v))});
    }
  }
  for (int j = 0; j < kCageV; ++j) {
    for (int i = 0; i < kCageU; ++i) {
      const int i1 = (i + 1) % kCageU, j1 = (j + 1) % kCageV;
      c.verts_per_face.push_back(4);
      c.face_verts.insert(c.face_verts.end(),
                          {i + kCageU * j, i1 + kCageU * j, i1 + kCageU * j1, i + kCageU * j1});
    }
  }
  return c;
}

std::unique_ptr<const Far::LimitStencilTable> limit_stencils(const Cage& cage) {
  Far::TopologyDescriptor desc;
  desc.numVertices = int(cage.positions.size() / 3);
  desc.numFaces = int(cage.verts_per_face.size());
  desc.numVertsPerFace = cage.verts_per_face.data();
  desc.vertIndicesPerFace = cage.face_verts.data();
  Sdc::Options sdc;
  sdc.SetVtxBoundaryInterpolation(Sdc::Options::VTX_BOUNDARY_EDGE_ONLY);
  using Factory = Far::TopologyRefinerFactory<Far::TopologyDescriptor>;
  std::unique_ptr<Far::TopologyRefiner> refiner(
      Factory::Create(desc, Factory::Options(Sdc::SCHEME_CATMARK, sdc)));
  refiner->RefineAdaptive(Far::TopologyRefiner::AdaptiveOptions(2));

  std::vector<float> s, t;
  for (int b = 0; b < kSamplesT; ++b) {
    for (int a = 0; a < kSamplesS; ++a) {
      s.push_back((a + 0.5f) / kSamplesS);
      t.push_back((b + 0.5f) / kSamplesT);
    }
  }
  const Far::PtexIndices ptex(*refiner);
  Far::LimitStencilTableFactory::LocationArrayVec locations;
  for (int f = 0; f < desc.numFaces; ++f) {
    Far::LimitStencilTableFactory::LocationArray l;
    l.ptexIdx = ptex.GetFaceId(f);
    l.numLocations = int(s.size());
    l.s = s.data();
    l.t = t.data();
    locations.push_back(l);
  }
  return std::unique_ptr<const Far::LimitStencilTable>(
      Far::LimitStencilTableFactory::Create(*refiner, locations));
}

StencilTable velgo_table(const Far::LimitStencilTable& osd) {
  StencilTable::Csr csr;
  const int n = osd.GetNumStencils();
  csr.offsets.reserve(size_t(n) + 1);
  for (int j = 0; j < n; ++j) csr.offsets.push_back(uint32_t(osd.GetOffsets()[j]));
  csr.offsets.push_back(uint32_t(osd.GetControlIndices().size()));
  csr.cvs.assign(osd.GetControlIndices().begin(), osd.GetControlIndices().end());
  csr.w_pt = osd.GetWeights();
  csr.w_du = osd.GetDuWeights();
  csr.w_dv = osd.GetDvWeights();
  StencilTable table;
  std::string error;
  if (!table.assign(csr, uint32_t(osd.GetNumControlVertices()), &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(1);
  }
  return table;
}

// The largest absolute difference between two outputs of the same length.
double largest_difference(const std::vector<float>& a, const float* b) {
  double d = 0;
  for (size_t i = 0; i < a.size(); ++i) d = std::max(d, double(std::fabs(a[i] - b[i])));
  return d;
}

struct Row {
  std::string name;
  double points_per_second;
  double difference;
};

void print_row(const Row& r) {
  std::printf("%-44s %9.2f M points/s   largest difference %.3g\n", r.name.c_str(),
              r.points_per_second / 1e6, r.difference);
  std::fflush(stdout);
}

// A GL buffer name as OpenSubdiv's GL evaluators take one (BindVBO).
struct GlBuffer {
  GLuint id = 0;
  explicit GlBuffer(size_t bytes) {
    glGenBuffers(1, &id);
    glBindBuffer(GL_ARRAY_BUFFER, id);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes), nullptr, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
  }
  ~GlBuffer() { glDeleteBuffers(1, &id); }
  GlBuffer(const GlBuffer&) = delete;
  GlBuffer& operator=(const GlBuffer&) = delete;
  GLuint BindVBO() const { return id; }
  void read(float* out, size_t bytes) const {
    glBindBuffer(GL_COPY_READ_BUFFER, id);
    glGetBufferSubData(GL_COPY_READ_BUFFER, 0, GLsizeiptr(bytes), out);
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
  }
  void write(const float* data, size_t bytes) const {
    glBindBuffer(GL_COPY_WRITE_BUFFER, id);
    glBufferSubData(GL_COPY_WRITE_BUFFER, 0, GLsizeiptr(bytes), data);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
  }
};

// OpenSubdiv's two GL evaluators and Velgo's two on one context; rows appended to rows.
void run_gl(const Far::LimitStencilTable& osd, const StencilTable& table,
            const std::vector<float>& cvs, const std::vector<float>& expected,
            std::vector<Row>& rows) {
  std::string why;
  std::optional<OffscreenContext> context = OffscreenContext::create(64, 64, &why);
  if (!context || !load_gl_entry_points(true, &why)) {
    std::printf("GL evaluators: no off-screen GL context (%s)\n", why.c_str());
    return;
  }
  std::printf("GL: %s, %s, off screen (%s)\n", glGetString(GL_RENDERER), glGetString(GL_VERSION),
              context->platform());
  const GlCapabilities caps = query_gl_capabilities();
  const int n = osd.GetNumStencils();
  const int n_cv = osd.GetNumControlVertices();
  const size_t bytes = size_t(n) * kFloats * sizeof(float);
  std::vector<float> got(size_t(n) * kFloats);
  const Osd::BufferDescriptor src_desc(0, 3, 3), part_desc(0, 3, 3);
  GlBuffer src(size_t(n_cv) * 12);
  auto osd_rate = [&](const char* label, auto* evaluator, auto* gl_table) {
    if (evaluator == nullptr || gl_table == nullptr) {
      std::printf("%-44s refused by OpenSubdiv on this context\n", label);
      return;
    }
    // Three outputs of 3 floats each, as OpenSubdiv's GL evaluators write them.
    GlBuffer pt(size_t(n) * 12), du(size_t(n) * 12), dv(size_t(n) * 12);
    const double seconds = best_of(5, [&] {
      src.write(cvs.data(), size_t(n_cv) * 12);
      evaluator->EvalStencils(&src, src_desc, &pt, part_desc, &du, part_desc, &dv, part_desc,
                              gl_table);
      glFinish();
    });
    std::vector<float> part(size_t(n) * 3);
    const GlBuffer* parts[3] = {&pt, &du, &dv};
    for (int p = 0; p < 3; ++p) {
      parts[p]->read(part.data(), part.size() * 4);
      for (int j = 0; j < n; ++j) {
        for (int c = 0; c < 3; ++c) got[size_t(j) * 9 + 3 * p + c] = part[size_t(j) * 3 + c];
      }
    }
    rows.push_back({label, n / seconds, largest_difference(expected, got.data())});
    print_row(rows.back());
  };
  {
    std::unique_ptr<Osd::GLXFBEvaluator> xfb(
        Osd::GLXFBEvaluator::Create(src_desc, part_desc, part_desc, part_desc));
    std::unique_ptr<Osd::GLStencilTableTBO> tbo(Osd::GLStencilTableTBO::Create(&osd));
    osd_rate("OpenSubdiv GLXFBEvaluator", xfb.get(), tbo.get());
  }
  {
    std::unique_ptr<Osd::GLComputeEvaluator> compute(
        Osd::GLComputeEvaluator::Create(src_desc, part_desc, part_desc, part_desc));
    std::unique_ptr<Osd::GLStencilTableSSBO> ssbo(Osd::GLStencilTableSSBO::Create(&osd));
    osd_rate("OpenSubdiv GLComputeEvaluator", compute.get(), ssbo.get());
  }
  auto velgo_rate = [&](const char* label, auto& evaluator) {
    if (!evaluator.init(caps, table, StencilOutput::kFootFrame, &why)) {
      std::printf("%-44s refused: %s\n", label, why.c_str());
      return;
    }
    GlBuffer dst(bytes);
    const auto* positions = reinterpret_cast<const Vec3f*>(cvs.data());
    const double seconds = best_of(5, [&] {
      evaluator.evaluate(positions, dst.id);
      glFinish();
    });
    dst.read(got.data(), bytes);
    rows.push_back({label, n / seconds, largest_difference(expected, got.data())});
    print_row(rows.back());
  };
  {
    StencilEvaluatorXfb xfb;
    velgo_rate("Velgo vertex shader + transform feedback", xfb);
  }
  {
    StencilEvaluatorCompute compute;
    velgo_rate("Velgo compute shader", compute);
  }
  const GLenum error = glGetError();
  if (error != GL_NO_ERROR) std::printf("GL error 0x%04X after the GL evaluators\n", error);
}

}  // namespace

int main() {
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("load average at start: %.2f %.2f %.2f, %u hardware threads\n", load[0], load[1],
              load[2], std::thread::hardware_concurrency());
  const Cage cage = torus_cage();
  const std::unique_ptr<const Far::LimitStencilTable> osd = limit_stencils(cage);
  const StencilTable table = velgo_table(*osd);
  const int n = osd->GetNumStencils();
  std::printf("cage %d x %d quads, %d control vertices; %d limit points, %.2f coefficients each\n",
              kCageU, kCageV, osd->GetNumControlVertices(), n,
              double(osd->GetControlIndices().size()) / n);

  const std::vector<float>& cvs = cage.positions;
  const Vec3f* positions = reinterpret_cast<const Vec3f*>(cvs.data());
  const Osd::BufferDescriptor src_desc(0, 3, 3);
  const Osd::BufferDescriptor pt_desc(0, 3, kFloats), du_desc(3, 3, kFloats),
      dv_desc(6, 3, kFloats);
  // OpenSubdiv's CpuEvaluator is the reference the other outputs are compared with.
  std::vector<float> expected(size_t(n) * kFloats);
  std::vector<float> out(size_t(n) * kFloats + 16);
  // 32-byte aligned, as a mapped buffer would be.
  float* aligned = out.data() + ((32 - reinterpret_cast<uintptr_t>(out.data()) % 32) % 32) / 4;
  auto osd_eval = [&](auto evaluator, float* dst) {
    evaluator(cvs.data(), src_desc, dst, pt_desc, dst, du_desc, dst, dv_desc,
              osd->GetSizes().data(), osd->GetOffsets().data(), osd->GetControlIndices().data(),
              osd->GetWeights().data(), osd->GetDuWeights().data(), osd->GetDvWeights().data(), 0,
              n);
  };
  auto cpu = [](auto... a) { return Osd::CpuEvaluator::EvalStencils(a...); };
  auto omp = [](auto... a) { return Osd::OmpEvaluator::EvalStencils(a...); };

  std::vector<Row> rows;
  const double t_cpu = best_of(3, [&] { osd_eval(cpu, expected.data()); });
  rows.push_back({"OpenSubdiv CpuEvaluator, 1 thread", n / t_cpu, 0.0});
  print_row(rows.back());

  const double t_one = best_of(5, [&] {
    evaluate_stencils_fast(table, positions, aligned, nullptr, StencilOutput::kFootFrame);
  });
  rows.push_back({"Velgo CPU, 1 thread", n / t_one, largest_difference(expected, aligned)});
  print_row(rows.back());

  WorkerPool pool(0);
  const double t_all = best_of(30, [&] {
    evaluate_stencils_fast(table, positions, aligned, &pool, StencilOutput::kFootFrame);
  });
  rows.push_back({"Velgo CPU, " + std::to_string(pool.thread_count()) + " threads", n / t_all,
                  largest_difference(expected, aligned)});
  print_row(rows.back());

  const int threads = int(pool.thread_count());
  Osd::OmpEvaluator::SetNumThreads(threads);
  const double t_omp = best_of(3, [&] { osd_eval(omp, aligned); });
  rows.push_back({"OpenSubdiv OmpEvaluator, " + std::to_string(threads) + " threads", n / t_omp,
                  largest_difference(expected, aligned)});
  print_row(rows.back());

  run_gl(*osd, table, cvs, expected, rows);
  // Float sums in the same order agree exactly; another driver may round a GPU's sums
  // differently, which stays far below 1e-4 of the largest value.
  double scale = 0;
  for (float v : expected) scale = std::max(scale, double(std::fabs(v)));
  bool agree = true;
  for (const Row& r : rows) agree = agree && r.difference <= 1e-4 * scale;
  std::printf("outputs agree within %.3g (1e-4 of the largest value): %s\n", 1e-4 * scale,
              agree ? "yes" : "NO");
  getloadavg(load, 3);
  std::printf("load average at end: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  std::printf("speedup vs OpenSubdiv CpuEvaluator, 1 thread: %.2f\n", t_cpu / t_one);
  std::printf("speedup vs OpenSubdiv OmpEvaluator, all threads: %.2f\n", t_omp / t_all);
  return agree ? 0 : 1;
}
