// Writing generated models: the shortest round-trip formatting of the model writer on one
// thread and on all cores, against a plain fprintf("%.9g") writer of the same records
// (the baseline, measured once in the same run). Output goes to /dev/null so that the
// disk does not enter the figures.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "tools/model_generator.h"
#include "tools/model_writer.h"

namespace {

const SurfaceOptions kOptions{.cv_u = 32, .cv_v = 16, .fine_u = 256, .fine_v = 128};

// Every record of the model through fprintf with 9 significant digits (enough to read
// back every float, but not shortest). Returns the seconds taken.
double fprintf_seconds() {
  static const double seconds = [] {
    const TorusModel model(kOptions);
    std::FILE* out = std::fopen("/dev/null", "w");
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t i = 0; i < model.control_vertex_count(); ++i) {
      const Vec3f p = model.control_vertex(i);
      std::fprintf(out, "%.9g %.9g %.9g\n", p.x, p.y, p.z);
    }
    FineScaleVertex v;
    for (uint32_t j = 0; j < model.fine_vertex_count(); ++j) {
      model.fine_vertex(j, v);
      std::fprintf(out, "%.9g (%.9g %.9g %.9g) (%.9g %.9g %.9g) %zu", v.displacement,
                   v.tangent_u[0], v.tangent_u[1], v.tangent_u[2], v.tangent_v[0], v.tangent_v[1],
                   v.tangent_v[2], v.coefficients.size());
      for (const CVCoefficient& c : v.coefficients) {
        std::fprintf(out, " (%d %.9g %.9g %.9g)", c.cv, c.w_pt, c.w_du, c.w_dv);
      }
      std::fputc('\n', out);
    }
    for (uint32_t k = 0; k < model.triangle_count(); ++k) {
      const Triangle t = model.triangle(k);
      std::fprintf(out, "%d %d %d\n", t.v[0], t.v[1], t.v[2]);
    }
    std::fclose(out);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }();
  return seconds;
}

void BM_FprintfBaseline(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(fprintf_seconds());
  state.counters["fine_vertices"] = TorusModel(kOptions).fine_vertex_count();
}

void BM_ModelWriter(benchmark::State& state) {
  const TorusModel model(kOptions);
  const unsigned threads = static_cast<unsigned>(state.range(0));
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    if (!write_model(model, "/dev/null", threads, error)) state.SkipWithError(error.c_str());
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    total += seconds;
  }
  state.counters["speedup_vs_fprintf"] = fprintf_seconds() / (total / state.iterations());
}

}  // namespace

BENCHMARK(BM_FprintfBaseline)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
// 0 threads: one per core.
BENCHMARK(BM_ModelWriter)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
