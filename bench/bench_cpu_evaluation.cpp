// The CPU renderer's per-frame evaluation at n = 1,048,576 fine vertices for k = 0, 4 and
// 12 modified control vertices: the straightforward loop over dense records, the project's
// kernel on one thread and on all threads, and a STREAM-style bandwidth limit over the same
// bytes (read every record, write 24 bytes per vertex), measured in the same run. After the
// Google Benchmark lines a table gives vertices per second and the ratios.

#include <benchmark/benchmark.h>

#include "bench/best_rate_reporter.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "model/fine_vertex_kernel.h"
#include "model/worker_pool.h"
#include "model/working_records.h"

namespace {

constexpr uint32_t kVertices = 1u << 20;
const int kWeightCounts[] = {0, 4, 12};
constexpr int kRepetitions = 5;

// One data set per k: the same records in the dense and the blocked layout, control-vertex
// positions and a touched output buffer.
struct DataSet {
  uint32_t k = 0;
  std::vector<float> dense;
  WorkingRecords blocked;
  std::vector<Vec3f> cvs;
  std::unique_ptr<float[]> out_storage;
  float* out = nullptr;  // 64-byte aligned, like a mapped buffer
};

DataSet& data_set(uint32_t k) {
  static std::map<uint32_t, std::unique_ptr<DataSet>> sets;
  std::unique_ptr<DataSet>& slot = sets[k];
  if (slot) return *slot;
  slot = std::make_unique<DataSet>();
  DataSet& d = *slot;
  d.k = k;
  const uint32_t floats = record_floats(k);
  d.dense.resize(size_t{kVertices} * floats);
  uint32_t state = 12345u + k;
  auto next = [&state] {  // values in [-1, 1)
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(static_cast<int32_t>(state)) * (1.0f / 2147483648.0f);
  };
  for (uint32_t j = 0; j < kVertices; ++j) {
    float* r = d.dense.data() + size_t{j} * floats;
    for (uint32_t f = 0; f < floats; ++f) r[f] = next();
    r[kFieldFootDu] += 3.0f;  // a frame with a normal, as on a smooth surface
    r[kFieldFootDv + 1] += 3.0f;
  }
  if (!d.blocked.assign_dense(d.dense.data(), kVertices, k)) {
    std::fprintf(stderr, "out of memory\n");
    std::exit(1);
  }
  for (uint32_t i = 0; i < k; ++i) d.cvs.push_back({next(), next(), next()});
  d.out_storage = std::make_unique<float[]>(size_t{kVertices} * 6 + 16);
  const auto addr = reinterpret_cast<uintptr_t>(d.out_storage.get());
  d.out = d.out_storage.get() + ((64 - addr % 64) % 64) / sizeof(float);
  std::fill(d.out, d.out + size_t{kVertices} * 6, 0.0f);
  return d;
}

WorkerPool& all_cores() {
  static WorkerPool pool(0);
  return pool;
}

// The bandwidth limit: a triad over the same bytes as the kernel. Every block of 8 records
// is read once (16 + 3k vectors of 8 floats), folded into the 6 output vectors with one
// multiply-add each, and the 48 output floats are written with the kernel's kind of store.
#if defined(__x86_64__)
template <bool kStream>
__attribute__((target("avx2,fma"))) void triad_blocks(const float* blocks, uint32_t full_blocks,
                                                      uint32_t k, float* out) {
  const uint32_t fields = record_floats(k);
  const __m256 s = _mm256_set1_ps(0.5f);
  for (uint32_t b = 0; b < full_blocks; ++b, blocks += 8 * fields, out += 48) {
    // Six independent sums in registers, so that the loop waits on memory only.
    __m256 o0 = _mm256_loadu_ps(blocks), o1 = _mm256_loadu_ps(blocks + 8);
    __m256 o2 = _mm256_loadu_ps(blocks + 16), o3 = _mm256_loadu_ps(blocks + 24);
    __m256 o4 = _mm256_loadu_ps(blocks + 32), o5 = _mm256_loadu_ps(blocks + 40);
    uint32_t f = 6;
    for (; f + 6 <= fields; f += 6) {
      const float* p = blocks + 8 * f;
      o0 = _mm256_fmadd_ps(s, _mm256_loadu_ps(p), o0);
      o1 = _mm256_fmadd_ps(s, _mm256_loadu_ps(p + 8), o1);
      o2 = _mm256_fmadd_ps(s, _mm256_loadu_ps(p + 16), o2);
      o3 = _mm256_fmadd_ps(s, _mm256_loadu_ps(p + 24), o3);
      o4 = _mm256_fmadd_ps(s, _mm256_loadu_ps(p + 32), o4);
      o5 = _mm256_fmadd_ps(s, _mm256_loadu_ps(p + 40), o5);
    }
    __m256* rest[5] = {&o0, &o1, &o2, &o3, &o4};
    for (uint32_t i = 0; f < fields; ++f, ++i) {
      *rest[i] = _mm256_fmadd_ps(s, _mm256_loadu_ps(blocks + 8 * f), *rest[i]);
    }
    const __m256 o[6] = {o0, o1, o2, o3, o4, o5};
    for (int c = 0; c < 6; ++c) {
      if constexpr (kStream) {
        _mm256_stream_ps(out + 8 * c, o[c]);
      } else {
        _mm256_storeu_ps(out + 8 * c, o[c]);
      }
    }
  }
  if constexpr (kStream) _mm_sfence();
}
#endif

template <bool kStream>
void triad_blocks_portable(const float* blocks, uint32_t full_blocks, uint32_t k, float* out) {
  const uint32_t fields = record_floats(k);
  for (uint32_t b = 0; b < full_blocks; ++b, blocks += 8 * fields, out += 48) {
    float o[6][8];
    for (int c = 0; c < 6; ++c) std::copy(blocks + 8 * c, blocks + 8 * c + 8, o[c]);
    for (uint32_t f = 6; f < fields; ++f) {
      for (int l = 0; l < 8; ++l) o[f % 6][l] += 0.5f * blocks[8 * f + l];
    }
    for (int c = 0; c < 6; ++c) std::copy(o[c], o[c] + 8, out + 8 * c);
  }
}

template <bool kStream>
void triad(const WorkingRecords& records, uint32_t first, uint32_t last, float* out) {
#if defined(__x86_64__)
  if (kernel_path_available(KernelPath::kAvx2)) {
    triad_blocks<kStream>(records.block(first), last - first, records.weight_count(),
                          out + size_t{first} * 48);
    return;
  }
#endif
  triad_blocks_portable<kStream>(records.block(first), last - first, records.weight_count(),
                                 out + size_t{first} * 48);
}

void set_rate(benchmark::State& state) {
  state.SetItemsProcessed(int64_t(state.iterations()) * kVertices);
  state.SetBytesProcessed(int64_t(state.iterations()) * kVertices *
                          (64 + 12 * state.range(0) + 24));
}

void BM_Straightforward(benchmark::State& state) {
  DataSet& d = data_set(uint32_t(state.range(0)));
  for (auto _ : state) {
    evaluate_dense_records(d.dense.data(), kVertices, d.k, d.cvs.data(), d.out);
    benchmark::ClobberMemory();
  }
  set_rate(state);
}

template <KernelPath kPath>
void BM_KernelOneThread(benchmark::State& state) {
  DataSet& d = data_set(uint32_t(state.range(0)));
  if (!kernel_path_available(kPath)) {
    state.SkipWithError("path not available on this processor");
    return;
  }
  for (auto _ : state) {
    evaluate_working_records(d.blocked, d.cvs.data(), d.out, nullptr, kPath);
    benchmark::ClobberMemory();
  }
  set_rate(state);
}

void BM_KernelAllThreads(benchmark::State& state) {
  DataSet& d = data_set(uint32_t(state.range(0)));
  WorkerPool& pool = all_cores();
  for (auto _ : state) {
    evaluate_working_records(d.blocked, d.cvs.data(), d.out, &pool);
    benchmark::ClobberMemory();
  }
  set_rate(state);
  state.counters["threads"] = pool.thread_count();
}

template <bool kStream>
void BM_LimitOneThread(benchmark::State& state) {
  DataSet& d = data_set(uint32_t(state.range(0)));
  for (auto _ : state) {
    triad<kStream>(d.blocked, 0, d.blocked.block_count(), d.out);
    benchmark::ClobberMemory();
  }
  set_rate(state);
}

template <bool kStream>
void BM_LimitAllThreads(benchmark::State& state) {
  DataSet& d = data_set(uint32_t(state.range(0)));
  WorkerPool& pool = all_cores();
  const uint32_t blocks = d.blocked.block_count();
  for (auto _ : state) {
    // Claimed in chunks of 256 blocks, as the kernel's threads claim them.
    pool.run_chunks(blocks, 256, [&](uint64_t first, uint64_t last) {
      triad<kStream>(d.blocked, uint32_t(first), uint32_t(last), d.out);
    });
    benchmark::ClobberMemory();
  }
  set_rate(state);
}

void weight_counts(benchmark::internal::Benchmark* b) {
  b->ArgName("k");
  for (int k : kWeightCounts) b->Arg(k);
  // Other work on the machine only ever slows a run down, so the table takes the best of
  // several repetitions, interleaved at random with the other benchmarks' repetitions.
  // "best" is the largest value: the best rate, but in its time columns the slowest run.
  b->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);
  b->ComputeStatistics("best", [](const std::vector<double>& v) {
    return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
  });
  b->ReportAggregatesOnly(true)->MinTime(0.3);
}

BENCHMARK(BM_Straightforward)->Apply(weight_counts);
BENCHMARK(BM_KernelOneThread<KernelPath::kPortable>)->Apply(weight_counts);
BENCHMARK(BM_KernelOneThread<KernelPath::kAvx2>)->Apply(weight_counts);
BENCHMARK(BM_KernelAllThreads)->Apply(weight_counts);
BENCHMARK(BM_LimitOneThread<true>)->Apply(weight_counts);
BENCHMARK(BM_LimitOneThread<false>)->Apply(weight_counts);
BENCHMARK(BM_LimitAllThreads<true>)->Apply(weight_counts);
BENCHMARK(BM_LimitAllThreads<false>)->Apply(weight_counts);

void print_table(const BestRateReporter& r) {
  const unsigned threads = all_cores().thread_count();
  const char* fast = kernel_path_name(fastest_kernel_path());
  std::printf(
      "\nn = %u fine vertices, %u threads for 'all', kernel path '%s'. Million vertices per "
      "second (best of %d):\n",
      kVertices, threads, fast, kRepetitions);
  std::printf("%3s %9s %9s %9s %9s %9s %9s | %8s %8s %8s %8s\n", "k", "straight", "portable",
              "kernel1", "limit1", "kernelN", "limitN", "k1/strt", "k1/lim1", "kN/strt", "kN/limN");
  const std::string avx2 = "BM_KernelOneThread<KernelPath::kAvx2>";
  const std::string portable = "BM_KernelOneThread<KernelPath::kPortable>";
  for (int k : kWeightCounts) {
    const double straight = r.rate("BM_Straightforward", k);
    const double port = r.rate(portable, k);
    const double one = std::max(r.rate(avx2, k), port);
    const double many = r.rate("BM_KernelAllThreads", k);
    // The limit is the faster of streaming and ordinary stores.
    const double limit1 =
        std::max(r.rate("BM_LimitOneThread<true>", k), r.rate("BM_LimitOneThread<false>", k));
    const double limitn =
        std::max(r.rate("BM_LimitAllThreads<true>", k), r.rate("BM_LimitAllThreads<false>", k));
    std::printf("%3d %9.1f %9.1f %9.1f %9.1f %9.1f %9.1f | %8.2f %8.2f %8.2f %8.2f\n", k,
                straight / 1e6, port / 1e6, one / 1e6, limit1 / 1e6, many / 1e6, limitn / 1e6,
                ratio(one, straight), ratio(one, limit1), ratio(many, straight),
                ratio(many, limitn));
  }
}

}  // namespace

int main(int argc, char** argv) { return run_benchmarks(argc, argv, "k", print_table); }
