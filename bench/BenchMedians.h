// A console reporter that also remembers each benchmark's median times, so a bench program
// can print its figures as ratios to a baseline measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace zuvbench {

class MedianReporter : public benchmark::ConsoleReporter {
 public:
  struct Times {
    double real = 0;  // per iteration, in the benchmark's unit
    double cpu = 0;
    std::map<std::string, double> counters;  // the median of each user counter
  };
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        Times& times = medians_[run.run_name.function_name];
        times.real = run.GetAdjustedRealTime();
        times.cpu = run.GetAdjustedCPUTime();
        for (const auto& [name, counter] : run.counters) times.counters[name] = counter.value;
      }
    }
  }
  Times Median(const std::string& name) const {
    auto it = medians_.find(name);
    return it == medians_.end() ? Times{} : it->second;
  }

 private:
  std::map<std::string, Times> medians_;
};

}  // namespace zuvbench
