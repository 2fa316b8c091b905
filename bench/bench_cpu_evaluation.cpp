// The CPU renderer's per-frame evaluation at n = 1,048,576 fine vertices for k = 0, 4 and
// 12 modified control vertices: the straightforward loop over dense records, the project's
// kernel on one thread and on all threads, and a STREAM-style bandwidth limit over the same
// bytes (read every record, write 24 bytes per vertex). Every contender runs once per round,
// in turns (the first moving on by one each round), so that the machine's other work slows
// all alike; ratios are taken within each round and reported as min / median / max.
//
//   velgo_bench_cpu_evaluation [--rounds=N] [--k=0,4,12] [--only=REGEX]
//
// --only keeps the contenders whose name matches (straight, portable, kernel1,
// kernel1_avx2, limit1_stream, limit1_store, limit1_pairs_stream, limit1_pairs_store,
// kernelN, limitN_stream, limitN_store, limitN_pairs_stream, limitN_pairs_store; the
// _avx2 and _pairs ones where the processor has AVX-512F).

#if defined(__x86_64__)
// GCC 12 warns of the deliberately undefined vectors inside its own AVX-512 intrinsics.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "model/fine_vertex_kernel.h"
#include "model/worker_pool.h"
#include "model/working_records.h"

namespace {

constexpr uint32_t kVertices = 1u << 20;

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

// A field of the block at p and of the block far floats on, in one vector.
__attribute__((target("avx512f"))) inline __m512 load_pair(const float* p, size_t far) {
  const __m512d low = _mm512_castps_pd(_mm512_castps256_ps512(_mm256_loadu_ps(p)));
  return _mm512_castpd_ps(_mm512_insertf64x4(low, _mm256_castps_pd(_mm256_loadu_ps(p + far)), 1));
}

__attribute__((target("avx512f"))) inline __m512 fold(__m512 s, __m512 v, __m512 acc) {
  return _mm512_add_ps(_mm512_mul_ps(s, v), acc);
}

// The same over pairs of blocks b and b + pairs, read as the 16-lane kernel reads them (a
// field of both in one vector): where that is faster than one stream, it is the limit.
template <bool kStream>
__attribute__((target("avx512f"))) void triad_block_pairs(const float* blocks, uint32_t pairs,
                                                          uint32_t k, float* out) {
  const uint32_t fields = record_floats(k);
  const size_t far = size_t{pairs} * 8 * fields;
  float* far_out = out + size_t{pairs} * 48;
  const __m512 s = _mm512_set1_ps(0.5f);
  for (uint32_t b = 0; b < pairs; ++b, blocks += 8 * fields, out += 48, far_out += 48) {
    // Six independent sums in registers, as in the one-stream triad.
    __m512 o0 = load_pair(blocks, far), o1 = load_pair(blocks + 8, far),
           o2 = load_pair(blocks + 16, far);
    __m512 o3 = load_pair(blocks + 24, far), o4 = load_pair(blocks + 32, far),
           o5 = load_pair(blocks + 40, far);
    uint32_t f = 6;
    for (; f + 6 <= fields; f += 6) {
      const float* p = blocks + 8 * f;
      o0 = fold(s, load_pair(p, far), o0);
      o1 = fold(s, load_pair(p + 8, far), o1);
      o2 = fold(s, load_pair(p + 16, far), o2);
      o3 = fold(s, load_pair(p + 24, far), o3);
      o4 = fold(s, load_pair(p + 32, far), o4);
      o5 = fold(s, load_pair(p + 40, far), o5);
    }
    __m512* rest[5] = {&o0, &o1, &o2, &o3, &o4};
    for (uint32_t i = 0; f < fields; ++f, ++i)
      *rest[i] = fold(s, load_pair(blocks + 8 * f, far), *rest[i]);
    const __m512 o[6] = {o0, o1, o2, o3, o4, o5};
    for (int c = 0; c < 6; ++c) {
      const __m256 low = _mm512_castps512_ps256(o[c]);
      const __m256 high = _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(o[c]), 1));
      if constexpr (kStream) {
        _mm256_stream_ps(out + 8 * c, low);
        _mm256_stream_ps(far_out + 8 * c, high);
      } else {
        _mm256_storeu_ps(out + 8 * c, low);
        _mm256_storeu_ps(far_out + 8 * c, high);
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

// Blocks [first, last) in pairs as the 16-lane kernel takes them; an odd one left over as one
// stream.
template <bool kStream>
void triad_pairs(const WorkingRecords& records, uint32_t first, uint32_t last, float* out) {
#if defined(__x86_64__)
  const uint32_t pairs = (last - first) / 2;
  triad_block_pairs<kStream>(records.block(first), pairs, records.weight_count(),
                             out + size_t{first} * 48);
  first += 2 * pairs;
#endif
  if (first < last) triad<kStream>(records, first, last, out);
}

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const size_t h = v.size() / 2;
  return v.size() % 2 ? v[h] : 0.5 * (v[h - 1] + v[h]);
}

struct Range {
  double min = 0, median = 0, max = 0;
};

Range range_of(const std::vector<double>& v) {
  if (v.empty()) return {};
  return {*std::min_element(v.begin(), v.end()), median(v), *std::max_element(v.begin(), v.end())};
}

struct Contender {
  std::string name;
  bool all_threads = false;
  std::function<void()> run;  // one pass over all kVertices
  std::vector<double> rates;  // vertices per second, one per round
};

std::vector<Contender> contenders_for(DataSet& d, const std::regex& only) {
  WorkerPool& pool = all_cores();
  const uint32_t blocks = d.blocked.block_count();
  auto limit_all = [&d, &pool, blocks](auto stream, auto in_pairs) {
    return [&d, &pool, blocks] {
      // Claimed in chunks of 256 blocks, as the kernel's threads claim them.
      pool.run_chunks(blocks, 256, [&](uint64_t first, uint64_t last) {
        if constexpr (decltype(in_pairs)::value) {
          triad_pairs<decltype(stream)::value>(d.blocked, uint32_t(first), uint32_t(last), d.out);
        } else {
          triad<decltype(stream)::value>(d.blocked, uint32_t(first), uint32_t(last), d.out);
        }
      });
    };
  };
  const KernelPath fast = fastest_kernel_path();
  std::vector<Contender> all;
  auto add = [&all](const char* name, bool threads, std::function<void()> run) {
    all.push_back({name, threads, std::move(run), {}});
  };
  add("straight", false,
      [&d] { evaluate_dense_records(d.dense.data(), kVertices, d.k, d.cvs.data(), d.out); });
  add("portable", false, [&d] {
    evaluate_working_records(d.blocked, d.cvs.data(), d.out, nullptr, KernelPath::kPortable);
  });
  add("kernel1", false,
      [&d, fast] { evaluate_working_records(d.blocked, d.cvs.data(), d.out, nullptr, fast); });
  // The 8-lane part beside the 16-lane one, where the processor has both.
  const bool pairs = fast == KernelPath::kAvx512;
  if (pairs) {
    add("kernel1_avx2", false, [&d] {
      evaluate_working_records(d.blocked, d.cvs.data(), d.out, nullptr, KernelPath::kAvx2);
    });
  }
  add("limit1_stream", false, [&d, blocks] { triad<true>(d.blocked, 0, blocks, d.out); });
  add("limit1_store", false, [&d, blocks] { triad<false>(d.blocked, 0, blocks, d.out); });
  if (pairs) {
    add("limit1_pairs_stream", false,
        [&d, blocks] { triad_pairs<true>(d.blocked, 0, blocks, d.out); });
    add("limit1_pairs_store", false,
        [&d, blocks] { triad_pairs<false>(d.blocked, 0, blocks, d.out); });
  }
  add("kernelN", true,
      [&d, &pool, fast] { evaluate_working_records(d.blocked, d.cvs.data(), d.out, &pool, fast); });
  add("limitN_stream", true, limit_all(std::true_type{}, std::false_type{}));
  add("limitN_store", true, limit_all(std::false_type{}, std::false_type{}));
  if (pairs) {
    add("limitN_pairs_stream", true, limit_all(std::true_type{}, std::true_type{}));
    add("limitN_pairs_store", true, limit_all(std::false_type{}, std::true_type{}));
  }
  std::vector<Contender> kept;
  for (Contender& c : all) {
    if (std::regex_search(c.name, only)) kept.push_back(std::move(c));
  }
  return kept;
}

// Every contender once to warm up, then rounds of sweeps: a sweep runs every contender once,
// in turns, the first moving on by one each sweep, so that the machine's other work falls on
// all alike. A round is as many sweeps as take about kRoundSeconds; its rate for a contender
// is over that contender's passes in the round.
constexpr double kRoundSeconds = 0.25;

void measure(std::vector<Contender>& contenders, int rounds) {
  double sweep = 0;
  for (Contender& c : contenders) {
    const double t0 = now();
    c.run();
    sweep += now() - t0;
  }
  const int sweeps = int(std::clamp(kRoundSeconds / std::max(sweep, 1e-6), 1.0, 256.0));
  const size_t count = contenders.size();
  std::vector<double> seconds(count);
  size_t first = 0;
  for (int r = 0; r < rounds; ++r) {
    std::fill(seconds.begin(), seconds.end(), 0.0);
    for (int s = 0; s < sweeps; ++s, first = (first + 1) % count) {
      for (size_t i = 0; i < count; ++i) {
        const size_t c = (first + i) % count;
        const double t0 = now();
        contenders[c].run();
        seconds[c] += now() - t0;
      }
    }
    for (size_t c = 0; c < count; ++c) {
      contenders[c].rates.push_back(double(kVertices) * sweeps / seconds[c]);
    }
  }
}

const Contender* find(const std::vector<Contender>& c, const std::string& name) {
  for (const Contender& x : c) {
    if (x.name == name) return &x;
  }
  return nullptr;
}

// The contenders that are b itself or one of its kinds (b_stream, b_pairs_store, ...).
std::vector<const Contender*> group(const std::vector<Contender>& c, const std::string& b) {
  std::vector<const Contender*> out;
  for (const Contender& x : c) {
    if (x.name == b || x.name.rfind(b + "_", 0) == 0) out.push_back(&x);
  }
  return out;
}

// Per round: contender a over the fastest of group b in that round (for a limit, the faster
// kind of store and reading). Empty when a side is missing.
std::vector<double> round_ratios(const std::vector<Contender>& c, const std::string& a,
                                 const std::string& b) {
  const Contender* x = find(c, a);
  const std::vector<const Contender*> y = group(c, b);
  std::vector<double> out;
  if (x == nullptr || y.empty()) return out;
  for (size_t r = 0; r < x->rates.size(); ++r) {
    double bound = 0;
    for (const Contender* z : y) bound = std::max(bound, z->rates[r]);
    out.push_back(x->rates[r] / bound);
  }
  return out;
}

struct Row {
  uint32_t k = 0;
  std::vector<Contender> contenders;
};

void print_tables(const std::vector<Row>& rows, int rounds) {
  const unsigned threads = all_cores().thread_count();
  std::printf(
      "\nn = %u fine vertices, %u threads for 'all', kernel path '%s', %d rounds. Million "
      "vertices per second, median over rounds (0: not run); ratios: median of the per-round "
      "ratios (limits: the fastest kind of store and reading in each round):\n",
      kVertices, threads, kernel_path_name(fastest_kernel_path()), rounds);
  std::printf("%3s %9s %9s %9s %9s %9s %9s | %8s %8s %8s %8s\n", "k", "straight", "portable",
              "kernel1", "limit1", "kernelN", "limitN", "k1/strt", "k1/lim1", "kN/strt", "kN/limN");
  // The largest median of a group.
  auto rate = [](const std::vector<Contender>& c, const char* name) {
    double best = 0;
    for (const Contender* x : group(c, name)) best = std::max(best, median(x->rates));
    return best / 1e6;
  };
  auto exact = [](const std::vector<Contender>& c, const char* name) {
    const Contender* x = find(c, name);
    return x ? median(x->rates) / 1e6 : 0.0;
  };
  for (const Row& row : rows) {
    const auto& c = row.contenders;
    std::printf("%3u %9.1f %9.1f %9.1f %9.1f %9.1f %9.1f | %8.2f %8.2f %8.2f %8.2f\n", row.k,
                exact(c, "straight"), exact(c, "portable"), exact(c, "kernel1"), rate(c, "limit1"),
                exact(c, "kernelN"), rate(c, "limitN"),
                median(round_ratios(c, "kernel1", "straight")),
                median(round_ratios(c, "kernel1", "limit1")),
                median(round_ratios(c, "kernelN", "straight")),
                median(round_ratios(c, "kernelN", "limitN")));
  }
  std::printf("\nper-round ratios, min / median / max:\n");
  for (const Row& row : rows) {
    const auto& c = row.contenders;
    const std::pair<const char*, std::vector<double>> ratios[] = {
        {"k1/strt", round_ratios(c, "kernel1", "straight")},
        {"k1/lim1", round_ratios(c, "kernel1", "limit1")},
        {"avx2/lim1", round_ratios(c, "kernel1_avx2", "limit1")},
        {"k1/avx2", round_ratios(c, "kernel1", "kernel1_avx2")},
        {"kN/strt", round_ratios(c, "kernelN", "straight")},
        {"kN/limN", round_ratios(c, "kernelN", "limitN")},
    };
    for (const auto& [name, v] : ratios) {
      if (v.empty()) continue;
      const Range g = range_of(v);
      std::printf("%3u %-10s %6.2f / %6.2f / %6.2f\n", row.k, name, g.min, g.median, g.max);
    }
  }
  std::printf("\nM vertices per second per contender, min / median / max:\n");
  for (const Row& row : rows) {
    for (const Contender& x : row.contenders) {
      const Range g = range_of(x.rates);
      std::printf("%3u %-20s %7.1f / %7.1f / %7.1f\n", row.k, x.name.c_str(), g.min / 1e6,
                  g.median / 1e6, g.max / 1e6);
    }
  }
}

bool parse_int(const char* text, long lo, long hi, long& out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < lo || v > hi) return false;
  out = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // 31 rounds: with 11, a few noisy seconds on a shared machine moved a run's median ratio by
  // up to 0.1; with 31 three runs back to back agreed within 0.03.
  int rounds = 31;
  std::vector<uint32_t> ks = {0, 4, 12};
  std::string only = ".";
  for (int a = 1; a < argc; ++a) {
    const std::string arg = argv[a];
    long v = 0;
    if (arg.rfind("--rounds=", 0) == 0) {
      if (!parse_int(arg.c_str() + 9, 1, 1000, v)) {
        std::fprintf(stderr, "--rounds: expected a whole number from 1 to 1000, got '%s'\n",
                     arg.c_str() + 9);
        return 2;
      }
      rounds = int(v);
    } else if (arg.rfind("--k=", 0) == 0) {
      ks.clear();
      std::string list = arg.substr(4);
      for (size_t p = 0; p <= list.size();) {
        const size_t q = std::min(list.find(',', p), list.size());
        const std::string item = list.substr(p, q - p);
        if (!parse_int(item.c_str(), 0, 64, v)) {
          std::fprintf(stderr, "--k: expected weight counts from 0 to 64, got '%s'\n",
                       item.c_str());
          return 2;
        }
        ks.push_back(uint32_t(v));
        p = q + 1;
      }
    } else if (arg.rfind("--only=", 0) == 0) {
      only = arg.substr(7);
    } else {
      std::fprintf(stderr,
                   "unknown argument '%s'\nusage: %s [--rounds=N] [--k=0,4,12] [--only=REGEX]\n",
                   arg.c_str(), argv[0]);
      return 2;
    }
  }
  std::regex pattern;
  try {
    pattern = std::regex(only);
  } catch (const std::regex_error& e) {
    std::fprintf(stderr, "--only: not a regular expression: '%s' (%s)\n", only.c_str(), e.what());
    return 2;
  }
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("load average at start: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  std::vector<Row> rows;
  for (uint32_t k : ks) {
    Row row{k, contenders_for(data_set(k), pattern)};
    if (row.contenders.empty()) {
      std::fprintf(stderr, "--only: no contender's name matches '%s'\n", only.c_str());
      return 2;
    }
    measure(row.contenders, rounds);
    rows.push_back(std::move(row));
  }
  print_tables(rows, rounds);
  getloadavg(load, 3);
  std::printf("load average at end: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  return 0;
}
