#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

// The console reporter that also keeps the best items per second of every benchmark
// (aggregate "best"), by function name and the value of its one argument, for a closing
// table of ratios.
class BestRateReporter : public benchmark::ConsoleReporter {
 public:
  explicit BestRateReporter(std::string argument) : argument_(std::move(argument)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.aggregate_name != "best") continue;
      const auto it = run.counters.find("items_per_second");
      if (it != run.counters.end())
        rates_[run.run_name.function_name][run.run_name.args] = it->second.value;
    }
  }

  // The rate of function run with the argument at value; 0 when it did not run.
  double rate(const std::string& function, int value) const {
    const auto f = rates_.find(function);
    if (f == rates_.end()) return 0.0;
    const auto r = f->second.find(argument_ + ":" + std::to_string(value));
    return r == f->second.end() ? 0.0 : r->second;
  }

 private:
  std::string argument_;
  std::map<std::string, std::map<std::string, double>> rates_;
};

// a / b, 0 when b is not positive.
inline double ratio(double a, double b) { return b > 0.0 ? a / b : 0.0; }

// A benchmark program's main: runs the benchmarks that the command line selects, interleaved
// at random unless it says otherwise (a later flag wins), reports them to a BestRateReporter
// over argument, then calls print_table(reporter). Returns the exit status.
template <typename PrintTable>
int run_benchmarks(int argc, char** argv, const std::string& argument, PrintTable print_table) {
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  argc = int(args.size());
  argv = args.data();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  BestRateReporter reporter(argument);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_table(reporter);
  benchmark::Shutdown();
  return 0;
}
