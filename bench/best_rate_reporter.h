#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

// The console reporter that also keeps the best items per second of every benchmark
// (aggregate "best"), by function name and argument, for a closing table of ratios.
class BestRateReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.aggregate_name != "best") continue;
      const auto it = run.counters.find("items_per_second");
      if (it != run.counters.end())
        rates_[run.run_name.function_name][run.run_name.args] = it->second.value;
    }
  }

  // The rate of function run with argument "name:value"; 0 when it did not run.
  double rate(const std::string& function, const std::string& argument, int value) const {
    const auto f = rates_.find(function);
    if (f == rates_.end()) return 0.0;
    const auto r = f->second.find(argument + ":" + std::to_string(value));
    return r == f->second.end() ? 0.0 : r->second;
  }

 private:
  std::map<std::string, std::map<std::string, double>> rates_;
};

// a / b, 0 when b is not positive.
inline double ratio(double a, double b) { return b > 0.0 ? a / b : 0.0; }
