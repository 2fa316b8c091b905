// Full-stencil evaluation at n = 1,048,576 fine vertices of a bicubic torus (16
// coefficients each, 2,048 control vertices): the reference loop, the fast evaluator on the
// compact table on one and on all threads, the same on the plain StencilTable (the layout
// before the compact one, as the baseline), for both outputs, and a STREAM-style bandwidth
// limit over the compact table's bytes (read what one evaluation reads, write the output),
// measured in the same run. After the Google Benchmark lines a table gives vertices per
// second, the bytes per vertex and the ratios.

#include <benchmark/benchmark.h>

#include "bench/best_rate_reporter.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/compact_stencil_evaluator.h"
#include "model/stencil_evaluator.h"
#include "model/stencil_table.h"
#include "model/worker_pool.h"
#include "tools/model_generator.h"

namespace {

constexpr uint32_t kFineU = 1024, kFineV = 1024;
constexpr int kRepetitions = 5;

struct DataSet {
  CompactStencilTable table;
  StencilTable plain;
  std::vector<Vec3f> cvs;
  std::unique_ptr<float[]> out_storage;
  float* out = nullptr;  // 64-byte aligned, like a mapped buffer
};

DataSet& data_set() {
  static std::unique_ptr<DataSet> d;
  if (d) return *d;
  d = std::make_unique<DataSet>();
  const TwoScaleMesh mesh = build_mesh(
      TorusModel({.cv_u = 64, .cv_v = 32, .fine_u = kFineU, .fine_v = kFineV, .amplitude = 0.02}));
  std::string error;
  if (!d->table.build(mesh, &error) || !d->plain.build(mesh, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(1);
  }
  d->cvs = mesh.control_vertices;
  const size_t floats = size_t{mesh.fine_vertex_count()} * 9;
  d->out_storage = std::make_unique<float[]>(floats + 16);
  const auto addr = reinterpret_cast<uintptr_t>(d->out_storage.get());
  d->out = d->out_storage.get() + ((64 - addr % 64) % 64) / sizeof(float);
  std::fill(d->out, d->out + floats, 0.0f);
  return *d;
}

WorkerPool& all_cores() {
  static WorkerPool pool(0);
  return pool;
}

StencilOutput output_of(const benchmark::State& state) {
  return state.range(0) == 6 ? StencilOutput::kPositionNormal : StencilOutput::kFootFrame;
}

// The bandwidth limit: the slice entries, every weight row, the slice's index list and, for
// 6 floats, the per-vertex fields of slices [first, last) read once (index and entry words
// as floats) and folded with one multiply-add each into the slice's output vectors, which
// are written with streaming stores (6 or 9 per slice).
#if defined(__x86_64__)
__attribute__((target("avx2,fma"))) void triad(const CompactStencilTable& t, uint32_t first,
                                               uint32_t last, uint32_t out_floats, float* out) {
  const __m256 s = _mm256_set1_ps(0.5f);
  const auto* index_bytes = static_cast<const uint8_t*>(t.indices());
  for (uint32_t b = first; b < last; ++b) {
    __m256 o[9];
    const uint32_t* entry = t.slices() + 2 * size_t{b};
    o[8] = _mm256_castsi256_ps(_mm256_set1_epi32(int(entry[0] ^ entry[1])));
    if (out_floats == 6) {
      const float* fields = t.vertex_fields() + size_t{b} * 56;
      for (int c = 0; c < 7; ++c) o[c] = _mm256_loadu_ps(fields + 8 * c);
    } else {
      for (int c = 0; c < 8; ++c) o[c] = o[8];
    }
    const uint32_t rows = entry[2] - entry[0];
    const bool per_lane = (entry[1] & CompactStencilTable::kPerLane) != 0;
    const size_t list = size_t{entry[1] & ~CompactStencilTable::kPerLane} * t.index_bytes();
    const size_t list_bytes = size_t{rows} * (per_lane ? 8 : 1) * t.index_bytes();
    for (size_t i = 0; i + 32 <= list_bytes; i += 32) {
      const __m256 v = _mm256_castsi256_ps(
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(index_bytes + list + i)));
      o[i / 32 % 9] = _mm256_fmadd_ps(s, v, o[i / 32 % 9]);
    }
    for (size_t i = list_bytes / 32 * 32; i < list_bytes; i += 4) {
      float v;
      std::memcpy(&v, index_bytes + list + i, 4);
      o[0] = _mm256_fmadd_ps(s, _mm256_set1_ps(v), o[0]);
    }
    for (uint32_t r = entry[0]; r < entry[2]; ++r) {
      const float* w = t.weights() + size_t{r} * 24;
      o[3 + r % 3] = _mm256_fmadd_ps(s, _mm256_loadu_ps(w), o[3 + r % 3]);
      o[6 + r % 3] = _mm256_fmadd_ps(s, _mm256_loadu_ps(w + 8), o[6 + r % 3]);
      o[(r + 1) % 9] = _mm256_fmadd_ps(s, _mm256_loadu_ps(w + 16), o[(r + 1) % 9]);
    }
    float* dst = out + size_t{b} * 8 * out_floats;
    for (uint32_t c = 0; c < out_floats; ++c) _mm256_stream_ps(dst + 8 * c, o[c]);
  }
  _mm_sfence();
}
#else
void triad(const CompactStencilTable& t, uint32_t first, uint32_t last, uint32_t out_floats,
           float* out) {
  for (uint32_t b = first; b < last; ++b) {
    float o[9][8] = {};
    for (uint32_t r = t.slices()[2 * b]; r < t.slices()[2 * b + 2]; ++r) {
      for (int l = 0; l < 24; ++l) o[l % 9][l % 8] += 0.5f * t.weights()[size_t{r} * 24 + l];
    }
    for (uint32_t c = 0; c < out_floats; ++c) std::copy(o[c], o[c] + 8, out + (b * 8 + c) * 8);
  }
}
#endif

void set_rate(benchmark::State& state, size_t table_bytes, uint32_t n) {
  state.SetItemsProcessed(int64_t(state.iterations()) * n);
  state.SetBytesProcessed(int64_t(state.iterations()) *
                          int64_t(table_bytes + size_t(n) * 4 * state.range(0)));
}

// What the plain table's fast evaluator reads: the rows (8 indices and 24 weights each), the
// slices' row offsets and, for 6 floats, the per-vertex fields (not the counts).
size_t plain_bytes(const StencilTable& t, StencilOutput output) {
  const size_t fields =
      output == StencilOutput::kPositionNormal ? size_t{t.slice_count()} * 56 * sizeof(float) : 0;
  return t.row_count() * 32 * sizeof(float) + (size_t{t.slice_count()} + 1) * sizeof(uint32_t) +
         fields;
}

void set_rate(benchmark::State& state, const CompactStencilTable& t) {
  set_rate(state, t.byte_count(output_of(state)), t.vertex_count());
}

void BM_Reference(benchmark::State& state) {
  DataSet& d = data_set();
  for (auto _ : state) {
    evaluate_stencils(d.plain, d.cvs.data(), d.out, output_of(state));
    benchmark::ClobberMemory();
  }
  set_rate(state, plain_bytes(d.plain, output_of(state)), d.plain.vertex_count());
}

void BM_PlainOneThread(benchmark::State& state) {
  DataSet& d = data_set();
  for (auto _ : state) {
    evaluate_stencils_fast(d.plain, d.cvs.data(), d.out, nullptr, output_of(state));
    benchmark::ClobberMemory();
  }
  set_rate(state, plain_bytes(d.plain, output_of(state)), d.plain.vertex_count());
}

void BM_PlainAllThreads(benchmark::State& state) {
  DataSet& d = data_set();
  WorkerPool& pool = all_cores();
  for (auto _ : state) {
    evaluate_stencils_fast(d.plain, d.cvs.data(), d.out, &pool, output_of(state));
    benchmark::ClobberMemory();
  }
  set_rate(state, plain_bytes(d.plain, output_of(state)), d.plain.vertex_count());
}

void BM_FastOneThread(benchmark::State& state) {
  DataSet& d = data_set();
  for (auto _ : state) {
    evaluate_compact_stencils_fast(d.table, d.cvs.data(), d.out, nullptr, output_of(state));
    benchmark::ClobberMemory();
  }
  set_rate(state, d.table);
}

void BM_FastAllThreads(benchmark::State& state) {
  DataSet& d = data_set();
  WorkerPool& pool = all_cores();
  for (auto _ : state) {
    evaluate_compact_stencils_fast(d.table, d.cvs.data(), d.out, &pool, output_of(state));
    benchmark::ClobberMemory();
  }
  set_rate(state, d.table);
  state.counters["threads"] = pool.thread_count();
}

void BM_LimitOneThread(benchmark::State& state) {
  DataSet& d = data_set();
  for (auto _ : state) {
    triad(d.table, 0, d.table.slice_count(), uint32_t(state.range(0)), d.out);
    benchmark::ClobberMemory();
  }
  set_rate(state, d.table);
}

void BM_LimitAllThreads(benchmark::State& state) {
  DataSet& d = data_set();
  WorkerPool& pool = all_cores();
  for (auto _ : state) {
    // Claimed in chunks of 64 slices, as the evaluator's threads claim them.
    pool.run_chunks(d.table.slice_count(), 64, [&](uint64_t first, uint64_t last) {
      triad(d.table, uint32_t(first), uint32_t(last), uint32_t(state.range(0)), d.out);
    });
    benchmark::ClobberMemory();
  }
  set_rate(state, d.table);
}

void outputs(benchmark::internal::Benchmark* b) {
  b->ArgName("floats")->Arg(6)->Arg(9);
  // The best of several repetitions, interleaved at random with the other benchmarks', as
  // other work on the machine only ever slows a run down.
  b->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);
  b->ComputeStatistics("best", [](const std::vector<double>& v) {
    return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
  });
  b->ReportAggregatesOnly(true)->MinTime(0.3);
}

BENCHMARK(BM_Reference)->Apply(outputs);
BENCHMARK(BM_PlainOneThread)->Apply(outputs);
BENCHMARK(BM_PlainAllThreads)->Apply(outputs);
BENCHMARK(BM_FastOneThread)->Apply(outputs);
BENCHMARK(BM_FastAllThreads)->Apply(outputs);
BENCHMARK(BM_LimitOneThread)->Apply(outputs);
BENCHMARK(BM_LimitAllThreads)->Apply(outputs);

void print_table(const BestRateReporter& r) {
  const DataSet& d = data_set();
  const double n = d.table.vertex_count();
  std::printf(
      "\nn = %u fine vertices, %.1f coefficients each, %u threads for 'all', path '%s'. Bytes "
      "per vertex read and written: compact %.1f / %.1f (6 / 9 floats), plain %.1f / %.1f. "
      "Million vertices per second (best of %d):\n",
      d.table.vertex_count(), double(d.table.coefficient_count()) / n, all_cores().thread_count(),
      kernel_path_name(fastest_kernel_path()),
      d.table.byte_count(StencilOutput::kPositionNormal) / n + 24,
      d.table.byte_count(StencilOutput::kFootFrame) / n + 36,
      plain_bytes(d.plain, StencilOutput::kPositionNormal) / n + 24,
      plain_bytes(d.plain, StencilOutput::kFootFrame) / n + 36, kRepetitions);
  std::printf("%6s %9s %9s %9s %9s %9s %9s %9s | %8s %8s %8s %8s %8s\n", "floats", "reference",
              "plain1", "fast1", "limit1", "plainN", "fastN", "limitN", "f1/ref", "f1/pl1",
              "f1/lim1", "fN/plN", "fN/limN");
  for (int floats : {6, 9}) {
    const double ref = r.rate("BM_Reference", floats);
    const double plain1 = r.rate("BM_PlainOneThread", floats);
    const double plainn = r.rate("BM_PlainAllThreads", floats);
    const double one = r.rate("BM_FastOneThread", floats);
    const double many = r.rate("BM_FastAllThreads", floats);
    const double limit1 = r.rate("BM_LimitOneThread", floats);
    const double limitn = r.rate("BM_LimitAllThreads", floats);
    std::printf("%6d %9.1f %9.1f %9.1f %9.1f %9.1f %9.1f %9.1f | %8.2f %8.2f %8.2f %8.2f %8.2f\n",
                floats, ref / 1e6, plain1 / 1e6, one / 1e6, limit1 / 1e6, plainn / 1e6, many / 1e6,
                limitn / 1e6, ratio(one, ref), ratio(one, plain1), ratio(one, limit1),
                ratio(many, plainn), ratio(many, limitn));
  }
}

}  // namespace

int main(int argc, char** argv) { return run_benchmarks(argc, argv, "floats", print_table); }
