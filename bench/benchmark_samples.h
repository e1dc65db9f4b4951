#pragma once

// Runs the registered Google Benchmark cases and keeps, for each case, the
// mean time of one iteration in every repetition: the samples a row's median
// and range are taken from. The library's own report goes to standard error.

#include <benchmark/benchmark.h>

#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace volmira::bench {

class SampleCollector : public benchmark::ConsoleReporter {
 public:
  SampleCollector() : benchmark::ConsoleReporter(OO_Tabular) {
    SetOutputStream(&std::cerr);
    SetErrorStream(&std::cerr);
  }

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const double unit = benchmark::GetTimeUnitMultiplier(run.time_unit);
      seconds_[run.run_name.function_name].push_back(run.GetAdjustedRealTime() / unit);
      cpuSeconds_[run.run_name.function_name].push_back(run.GetAdjustedCPUTime() / unit);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Seconds per iteration, one sample per repetition; empty for an unknown case.
  std::vector<double> Seconds(const std::string& name) const {
    const auto found = seconds_.find(name);
    return found == seconds_.end() ? std::vector<double>{} : found->second;
  }
  // The same in CPU time of the benchmark's thread: for work that runs on it
  // alone, a figure that waiting for a busy machine's cores leaves out.
  std::vector<double> ThreadCpuSeconds(const std::string& name) const {
    const auto found = cpuSeconds_.find(name);
    return found == cpuSeconds_.end() ? std::vector<double>{} : found->second;
  }

 private:
  std::map<std::string, std::vector<double>> seconds_;
  std::map<std::string, std::vector<double>> cpuSeconds_;
};

}  // namespace volmira::bench
