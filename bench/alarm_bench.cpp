// Row 12a: what judging ten alarms costs a row. A greenhouse's setup (a
// thermistor on input 1, volts on input 2) with ten alarms: levels with their
// hysteresis above and below on both inputs, one with `for`, the board lost
// and stuck, read by the setup loader from its text as --setup reads a file.
// The rows' values sweep across every level, so that the alarms are raised
// and cleared over and over, and the board goes away now and then for longer
// than the lost alarm's `for`. CPU time of the judging thread per row, the
// row's facts taken as the recorder takes them included; next to the facts
// alone.
// Row 12c, for information: AlarmSession::Apply on the same rows (no
// commands in the setup), the notes written into the row included.

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "alarm/judge.h"
#include "alarm/linux/alarm_session.h"
#include "bench/bench_report.h"
#include "bench/benchmark_samples.h"
#include "recording/boot_clock.h"
#include "recording/csv_format.h"
#include "setup/setup.h"

namespace volmira::bench {

namespace {

using namespace std::chrono_literals;

constexpr double kTargetSeconds = 2e-6;
constexpr auto kInterval = 10ms;

// The thermistor gives 30 °C near code 114, 28 °C near 119, 12 °C near 165
// and 5 °C near 184: higher codes are colder.
constexpr const char* kSetupText = R"(name = "greenhouse"

[in1]
name = "Air"
unit = "°C"
decimals = 1
expression = "raw < 1 || raw > 254 ? 0/0 : 1 / (1/298.15 + log(x / (5 - x)) / 3950) - 273.15"

[[alarm]]
name = "Fan"
input = 1
above = 30
clear_below = 28
outputs = { out1 = 1 }
[alarm.cleared]
outputs = { out1 = 0 }

[[alarm]]
name = "Hot for a while"
input = 1
above = 31
clear_below = 29
for = "200ms"
outputs = { out4 = 1 }
[alarm.cleared]
outputs = { out4 = 0 }

[[alarm]]
name = "Vent"
input = 1
above = 26
clear_below = 25
outputs = { out3 = 1 }
[alarm.cleared]
outputs = { out3 = 0 }

[[alarm]]
name = "Heater"
input = 1
below = 12
clear_above = 14
outputs = { out2 = 1 }
[alarm.cleared]
outputs = { out2 = 0 }

[[alarm]]
name = "Frost"
input = 1
below = 5
clear_above = 6

[[alarm]]
name = "Tank low"
input = 2
below = 1.5
clear_above = 1.7

[[alarm]]
name = "Tank high"
input = 2
above = 3.5
clear_below = 3.3

[[alarm]]
name = "Mist"
input = 2
above = 2.6
clear_below = 2.4

[[alarm]]
name = "Board gone"
board = "lost"
for = "1s"

[[alarm]]
name = "Board stuck"
board = "stuck"
)";

// Rows of a cycle that the benchmarks go round and round, their elapsed time
// set as they are judged so that it never goes back.
constexpr std::size_t kCycleRows = 6000;

// Input 1 sweeps codes 100 to 190 and back every 180 rows, input 2 codes 60
// to 200 every 280 rows, both with a code of noise either way; the board is
// gone for 150 rows of every 2000 and stuck for 5 of every 3000.
std::vector<CsvRow> CycleOfRows(const setup::Setup& setup) {
  const auto triangle = [](std::size_t i, int low, int high) {
    const auto span = static_cast<std::size_t>(high - low);
    const std::size_t step = i % (2 * span);
    return low + static_cast<int>(step < span ? step : 2 * span - step);
  };
  const std::chrono::system_clock::time_point wallStart =
      std::chrono::sys_days(std::chrono::year(2026) / 12 / 16) + std::chrono::hours(9);
  std::vector<CsvRow> rows(kCycleRows);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    CsvRow& row = rows[i];
    row.time = wallStart + i * kInterval;
    if (i % 2000 >= 1800 && i % 2000 < 1950) {
      row.status = "no-board";
    } else if (i % 3000 >= 1000 && i % 3000 < 1005) {
      row.status = "stuck";
    } else {
      const int noise = i % 3 == 0 ? 1 : i % 3 == 1 ? -1 : 0;
      row.status = "ok";
      row.outputs = 0;
      row.inputs =
          std::array<std::uint8_t, 2>{static_cast<std::uint8_t>(triangle(i, 100, 190) + noise),
                                      static_cast<std::uint8_t>(triangle(i, 60, 200) - noise)};
    }
    FillValues(row, setup);
  }
  return rows;
}

// The row of slot `slot`, stamped with its elapsed time.
CsvRow& RowOfSlot(std::vector<CsvRow>& rows, std::int64_t slot) {
  CsvRow& row = rows[static_cast<std::size_t>(slot) % rows.size()];
  row.elapsed = slot * kInterval;
  return row;
}

void FactsOnly(benchmark::State& state, std::vector<CsvRow> rows) {
  std::int64_t slot = 0;
  for (auto _ : state) {
    alarm::RowFacts facts = alarm::FactsOfRow(RowOfSlot(rows, slot++));
    benchmark::DoNotOptimize(facts);
  }
}

void Judge(benchmark::State& state, const setup::Setup& setup, std::vector<CsvRow> rows) {
  alarm::AlarmJudge judge(setup);
  std::int64_t slot = 0;
  std::int64_t events = 0;
  for (auto _ : state) {
    alarm::Verdict verdict = judge.Judge(alarm::FactsOfRow(RowOfSlot(rows, slot++)));
    events += static_cast<std::int64_t>(verdict.events.size());
    benchmark::DoNotOptimize(verdict);
  }
  state.counters["events"] = benchmark::Counter(static_cast<double>(events));
}

void Apply(benchmark::State& state, const std::shared_ptr<const setup::Setup>& setup,
           std::vector<CsvRow> rows) {
  alarm::AlarmSession session(setup);
  const BootClock::time_point start = BootClock::now();
  std::int64_t slot = 0;
  for (auto _ : state) {
    CsvRow& row = RowOfSlot(rows, slot);
    auto outputs = session.Apply(row, start + slot * kInterval);
    benchmark::DoNotOptimize(outputs);
    row.note.clear();
    ++slot;
  }
}

}  // namespace

}  // namespace volmira::bench

int main(int argc, char** argv) {
  using namespace volmira;
  using namespace volmira::bench;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;

  const setup::LoadResult loaded = setup::ParseSetup(kSetupText, "greenhouse.toml");
  if (!loaded.setup || loaded.setup->alarms.size() != 10) {
    std::cerr << "alarm_bench: the setup of ten alarms does not load:\n";
    for (const std::string& error : loaded.errors) std::cerr << "  " << error << '\n';
    return 1;
  }
  const auto setup = std::make_shared<const setup::Setup>(*loaded.setup);
  const std::vector<CsvRow> rows = CycleOfRows(*setup);

  // How often the rows raise or clear an alarm, for the log.
  {
    alarm::AlarmJudge judge(*setup);
    std::vector<CsvRow> cycle = rows;
    std::size_t events = 0;
    for (std::int64_t slot = 0; slot < static_cast<std::int64_t>(cycle.size()); ++slot) {
      events += judge.Judge(alarm::FactsOfRow(RowOfSlot(cycle, slot))).events.size();
    }
    std::cerr << events << " raises and clears in a cycle of " << cycle.size() << " rows\n";
  }

  benchmark::RegisterBenchmark("FactsOnly",
                               [&](benchmark::State& state) { FactsOnly(state, rows); });
  benchmark::RegisterBenchmark("Judge",
                               [&](benchmark::State& state) { Judge(state, *setup, rows); });
  benchmark::RegisterBenchmark("Apply",
                               [&](benchmark::State& state) { Apply(state, setup, rows); });
  SampleCollector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();

  const std::vector<double> facts = collector.ThreadCpuSeconds("FactsOnly");
  const std::vector<double> judged = collector.ThreadCpuSeconds("Judge");
  const std::vector<double> applied = collector.ThreadCpuSeconds("Apply");
  if (facts.empty() || judged.empty() || applied.empty()) {
    std::cerr << "alarm_bench: a case gave no figure\n";
    return 1;
  }
  const Spread judge = SpreadOf(judged);
  const Spread apply = SpreadOf(applied);
  const Spread bare = SpreadOf(facts);
  PrintRow({.id = "12a",
            .what = "judging 10 alarms (levels, for, board lost and stuck) on a row whose values "
                    "cross their levels, the row's facts included, thread CPU per row",
            .ours = DurationSpread(judge),
            .reference = DurationSpread(bare) + " the row's facts alone",
            .ratio = Times(judge.median / bare.median),
            .target = "≤ " + Duration(kTargetSeconds) + " per row",
            .met = judge.median <= kTargetSeconds});
  PrintRow({.id = "12c",
            .what = "AlarmSession::Apply on the same rows (no commands): judging, notes into "
                    "the row, thread CPU per row",
            .ours = DurationSpread(apply),
            .reference = DurationSpread(judge) + " the judging alone (12a)",
            .ratio = Times(apply.median / judge.median),
            .target = "–",
            .judged = false});
  return 0;
}
