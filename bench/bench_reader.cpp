// Model file loading: the fscanf reader against the reader on 1, 2, 4 and all threads,
// with the speed of reading the same file into a fresh buffer beside them, all in one run
// on the same file (warm in the page cache).
//
//   velgo_bench_reader [--model FILE] [--fine U V] [benchmark flags]
//
// Without --model a torus of U x V fine vertices (default 1000 x 500: 500,000 fine
// vertices of 16 coefficients, 1,000,000 triangles) is written to the temporary directory
// once and reused by later runs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "model/two_scale_mesh.h"
#include "tests/model/fscanf_reference_reader.h"
#include "tools/model_generator.h"
#include "tools/model_writer.h"

namespace {

std::string g_path;
double g_megabytes = 0;
std::map<std::string, double> g_seconds;  // per benchmark name, the last run's seconds per load
std::map<std::string, std::string> g_failures;

double file_megabytes(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? double(info.st_size) / 1e6 : 0.0;
}

// Order-dependent digest of every value of a model, to check both readers agree.
uint64_t digest(const TwoScaleMesh& m) {
  uint64_t h = 1469598103934665603ull;
  const auto mix = [&h](uint32_t bits) { h = (h ^ bits) * 1099511628211ull; };
  const auto mixf = [&](float f) { mix(std::bit_cast<uint32_t>(f)); };
  for (const Vec3f& p : m.control_vertices) mixf(p.x), mixf(p.y), mixf(p.z);
  for (const FineScaleVertex& v : m.fine_vertices) {
    mixf(v.displacement);
    for (float f : v.tangent_u) mixf(f);
    for (float f : v.tangent_v) mixf(f);
    mix(uint32_t(v.coefficients.size()));
    for (const CVCoefficient& c : v.coefficients) {
      mix(uint32_t(c.cv)), mixf(c.w_pt), mixf(c.w_du), mixf(c.w_dv);
    }
  }
  for (const Triangle& t : m.faces)
    mix(uint32_t(t.v[0])), mix(uint32_t(t.v[1])), mix(uint32_t(t.v[2]));
  return h;
}

uint64_t g_fscanf_digest = 0;

void set_speed(benchmark::State& state, const std::string& name, double seconds) {
  g_seconds[name] = seconds;
  state.counters["MB_per_s"] = g_megabytes / seconds;
  const auto baseline = g_seconds.find("fscanf");
  if (baseline != g_seconds.end()) state.counters["x_fscanf"] = baseline->second / seconds;
}

// Reading the whole file with read(2) into a buffer allocated for the occasion.
void BM_RawRead(benchmark::State& state) {
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const int fd = open(g_path.c_str(), O_RDONLY);
    struct stat info {};
    fstat(fd, &info);
    std::unique_ptr<char[]> buffer(new char[size_t(info.st_size)]);
    size_t got = 0;
    while (got < size_t(info.st_size)) {
      const ssize_t n = read(fd, buffer.get() + got, size_t(info.st_size) - got);
      if (n <= 0) break;
      got += size_t(n);
    }
    close(fd);
    benchmark::DoNotOptimize(buffer.get()[got / 2]);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    total += seconds;
    state.PauseTiming();
    buffer.reset();
    state.ResumeTiming();
  }
  set_speed(state, "raw read", total / double(state.iterations()));
}

void BM_Fscanf(benchmark::State& state) {
  double total = 0;
  for (auto _ : state) {
    TwoScaleMesh mesh;
    std::string reason;
    const auto start = std::chrono::steady_clock::now();
    const bool loaded = read_with_fscanf(g_path.c_str(), mesh, reason);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    total += seconds;
    state.PauseTiming();
    if (!loaded) {
      state.SkipWithError(("fscanf reader failed: " + reason).c_str());
      g_failures["fscanf"] = reason;
    }
    g_fscanf_digest = digest(mesh);
    state.ResumeTiming();
  }
  set_speed(state, "fscanf", total / double(state.iterations()));
}

void BM_Reader(benchmark::State& state) {
  const unsigned threads = unsigned(state.range(0));
  const std::string name =
      "reader, " + std::to_string(threads) + (threads == 1 ? " thread" : " threads");
  double total = 0;
  for (auto _ : state) {
    TwoScaleMesh mesh;
    const auto start = std::chrono::steady_clock::now();
    const bool loaded = mesh.load(g_path.c_str(), threads);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    total += seconds;
    state.PauseTiming();
    if (!loaded) {
      state.SkipWithError("the reader failed");
      g_failures[name] = "load failed";
    } else if (g_fscanf_digest != 0 && digest(mesh) != g_fscanf_digest) {
      state.SkipWithError("the reader's model differs from the fscanf reader's");
      g_failures[name] = "model differs from fscanf's";
    }
    {
      TwoScaleMesh released = std::move(mesh);  // freeing is not part of the load
    }
    state.ResumeTiming();
  }
  set_speed(state, name, total / double(state.iterations()));
}

bool prepare_model(int argc, char** argv) {
  uint32_t fine_u = 1000, fine_v = 500;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--model") && i + 1 < argc) {
      g_path = argv[++i];
    } else if (!std::strcmp(argv[i], "--fine") && i + 2 < argc) {
      fine_u = uint32_t(std::strtoul(argv[++i], nullptr, 10));
      fine_v = uint32_t(std::strtoul(argv[++i], nullptr, 10));
    } else {
      std::fprintf(stderr, "unknown argument %s\n", argv[i]);
      return false;
    }
  }
  if (!g_path.empty()) {
    g_megabytes = file_megabytes(g_path);
    return g_megabytes > 0;
  }
  const char* tmp = std::getenv("TMPDIR");
  g_path = std::string(tmp && *tmp ? tmp : "/tmp") + "/velgo_bench_reader_" +
           std::to_string(fine_u) + "x" + std::to_string(fine_v) + ".tsm";
  g_megabytes = file_megabytes(g_path);
  if (g_megabytes > 0) return true;
  SurfaceOptions options;
  options.cv_u = 64;
  options.cv_v = 16;
  options.fine_u = fine_u;
  options.fine_v = fine_v;
  const TorusModel torus(options);
  if (!TorusModel::valid(options)) {
    std::fprintf(stderr, "bad --fine sizes\n");
    return false;
  }
  std::printf("Writing %s ...\n", g_path.c_str());
  std::string error;
  if (!write_model(torus, g_path, 0, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  g_megabytes = file_megabytes(g_path);
  return true;
}

void print_table() {
  std::printf("\nModel file %s: %.1f MB\n", g_path.c_str(), g_megabytes);
  std::printf("%-26s %10s %10s %12s\n", "", "seconds", "MB/s", "x fscanf");
  const double fscanf_seconds = g_seconds.count("fscanf") ? g_seconds["fscanf"] : 0;
  std::vector<std::pair<std::string, double>> rows(g_seconds.begin(), g_seconds.end());
  std::sort(rows.begin(), rows.end(),
            [](const auto& a, const auto& b) { return a.second > b.second; });
  for (const auto& [name, seconds] : rows) {
    std::printf("%-26s %10.3f %10.1f %12.2f%s\n", name.c_str(), seconds, g_megabytes / seconds,
                fscanf_seconds > 0 ? fscanf_seconds / seconds : 0.0,
                g_failures.count(name) ? "  FAILED" : "");
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!prepare_model(argc, argv)) return 1;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  // Registration order is run order: the raw read also warms the page cache, and fscanf
  // runs before the reader so that every speed-up is against this run's fscanf time.
  benchmark::RegisterBenchmark("BM_RawRead", BM_RawRead)
      ->UseManualTime()
      ->Iterations(5)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_Fscanf", BM_Fscanf)
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  std::vector<unsigned> counts = {1, 2, 4};
  if (cores > 4) counts.push_back(cores);
  for (unsigned t : counts) {
    benchmark::RegisterBenchmark("BM_Reader", BM_Reader)
        ->Arg(t)
        ->ArgName("threads")
        ->UseManualTime()
        ->Iterations(t == 1 ? 2 : 5)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_table();
  return g_failures.empty() ? 0 : 1;
}
