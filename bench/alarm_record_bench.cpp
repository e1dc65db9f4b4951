// Row 12b: how late the record loop's runs start after their slots while an
// alarm's command runs. `volmira-cli record`'s loop at 10 ms on the real
// clock, its rows judged by an AlarmSession as the command line judges them:
// the alarm is raised every 8 rows and starts `sleep 5`, so that a command is
// nearly always running and most raises find it so. Against the same loop
// with the same setup without the alarm, in phases taken in turns so that a
// change in the load of a shared machine falls on both alike. The 99.9th
// percentile of each side is judged; rows lost must be none.
//
// Usage: alarm_record_bench [SECONDS] (60 unless told: both sides together)

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "alarm/linux/alarm_session.h"
#include "bench/bench_report.h"
#include "bench/record_measures.h"
#include "bench/simulated_runs.h"
#include "cli/linux/system_record_clock.h"
#include "cli/record_loop.h"
#include "setup/setup.h"

namespace volmira::bench {

namespace {

using namespace std::chrono_literals;

constexpr auto kInterval = 10ms;
constexpr double kIntervalSeconds = 0.01;
constexpr double kLatenessQuantile = 0.999;
constexpr double kAddedTargetSeconds = 0.0005;
// Longer than the command, so that each phase sees it end and start again.
constexpr double kPhaseSeconds = 6.0;

// The simulated board's input 1 climbs a code a run; the expression turns
// that into a wave of 8 rows, so that the alarm is raised every 8 rows and
// cleared 4 rows after.
constexpr const char* kBareSetup = R"(name = "wave"

[in1]
name = "Wave"
expression = "sin(raw * 0.7853981633974483) * 10"
)";
constexpr const char* kAlarm = R"(
[[alarm]]
name = "Wave up"
input = 1
above = 5
clear_below = -5
command = ["/bin/sleep", "5"]
outputs = { out1 = 1 }
[alarm.cleared]
outputs = { out1 = 0 }
)";

std::shared_ptr<const setup::Setup> Parse(const std::string& text) {
  setup::LoadResult loaded = setup::ParseSetup(text, "wave.toml");
  if (!loaded.setup) {
    throw std::runtime_error("the setup does not load: " +
                             (loaded.errors.empty() ? std::string() : loaded.errors.front()));
  }
  return std::make_shared<const setup::Setup>(*std::move(loaded.setup));
}

struct Phase {
  std::int64_t slots = 0;
  std::int64_t onTime = 0;  // rows written that are not "late"
  std::vector<double> lateness;
  // Of the alarm's notes: raises, commands started, raises that found one running.
  std::int64_t raises = 0;
  std::int64_t stillRunning = 0;
  std::int64_t ended = 0;
  // For the log: where the rows lost and the commands' starts fell, in
  // seconds since the phase's start.
  std::vector<double> lostAt;
  std::vector<double> startedAt;
};

bool Has(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

// One recording as `volmira-cli record` makes it, to a file of its own, each
// row judged by `alarms` when there are some, before it is written.
Phase Record(SimulatedRuns& runs, cli::RecordClock& clock, const std::filesystem::path& path,
             const std::shared_ptr<const setup::Setup>& setup, bool withAlarms) {
  cli::RecordSettings settings;
  settings.recorder.path = path;
  settings.recorder.interval = "10 ms";
  settings.recorder.board = "simulated";
  settings.recorder.setup = setup;
  settings.interval = kInterval;
  settings.limit.duration = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::duration<double>(kPhaseSeconds));
  Phase phase;
  phase.slots = settings.limit.duration->count() / settings.interval.count() +
                (settings.limit.duration->count() % settings.interval.count() != 0);
  phase.lateness.reserve(static_cast<std::size_t>(phase.slots));
  const cli::SlotRun run = [&](Schedule::Clock::time_point slot) {
    phase.lateness.push_back(std::chrono::duration<double>(Schedule::Clock::now() - slot).count());
    return runs.Run();
  };
  std::optional<alarm::AlarmSession> alarms;
  if (withAlarms) alarms.emplace(setup);
  // As the command line's: what the alarm switches would be sent from the
  // next run on; the simulated runs keep their outputs.
  const cli::RowMade rowMade = [&](CsvRow& row) { alarms->Apply(row, clock.Now()); };
  const cli::RowsWritten rowsWritten = [&](std::span<const CsvRow> rows) {
    for (const CsvRow& row : rows) {
      const double at = std::chrono::duration<double>(row.elapsed).count();
      if (row.status == "late") phase.lostAt.push_back(at);
      if (Has(row.note, " raised:") && !Has(row.note, "still running")) {
        phase.startedAt.push_back(at);
      }
      phase.onTime += row.status != "late";
      phase.raises += Has(row.note, " raised:");
      phase.stillRunning += Has(row.note, "still running");
      phase.ended += Has(row.note, "command ended");
    }
  };
  cli::RecordOnSchedule(settings, clock, run, {}, {}, {}, rowsWritten,
                        withAlarms ? rowMade : cli::RowMade{});
  return phase;
}

}  // namespace

}  // namespace volmira::bench

int main(int argc, char** argv) {
  using namespace volmira;
  using namespace volmira::bench;
  const double seconds = argc > 1 ? std::stod(argv[1]) : 60.0;
  const auto rounds = std::max<std::int64_t>(1, std::llround(seconds / (2 * kPhaseSeconds)));

  const TemporaryDirectory directory("alarm_record_bench");
  if (directory.Path().empty()) {
    std::cerr << "alarm_record_bench: cannot make a temporary directory\n";
    return 1;
  }
  Phase with;
  Phase without;
  try {
    const auto bare = Parse(kBareSetup);
    const auto alarmed = Parse(std::string(kBareSetup) + kAlarm);
    SimulatedRuns runs;
    cli::SystemRecordClock clock;
    for (std::int64_t round = 0; round < rounds; ++round) {
      // Each side goes first in every other round.
      for (int step = 0; step < 2; ++step) {
        const bool withAlarms = (round + step) % 2 == 0;
        const auto name = (withAlarms ? "with-" : "without-") + std::to_string(round) + ".csv";
        const Phase phase =
            Record(runs, clock, directory.Path() / name, withAlarms ? alarmed : bare, withAlarms);
        Phase& side = withAlarms ? with : without;
        side.slots += phase.slots;
        side.onTime += phase.onTime;
        side.lateness.insert(side.lateness.end(), phase.lateness.begin(), phase.lateness.end());
        side.raises += phase.raises;
        side.stillRunning += phase.stillRunning;
        side.ended += phase.ended;
        std::cerr << "round " << round << (withAlarms ? " with the alarm: " : " without: ")
                  << Duration(Quantile(phase.lateness, kLatenessQuantile))
                  << " at the 99.9th percentile, " << phase.slots - phase.onTime << " lost";
        if (withAlarms) {
          std::cerr << ", " << phase.raises << " raises, " << phase.stillRunning
                    << " found the command running, " << phase.ended << " commands ended";
        }
        std::cerr << '\n';
        const auto say = [](const char* what, const std::vector<double>& times) {
          if (times.empty()) return;
          std::cerr << "  " << what << " (s):";
          for (const double at : times) std::cerr << ' ' << at;
          std::cerr << '\n';
        };
        say("rows lost at", phase.lostAt);
        say("commands started at", phase.startedAt);
      }
    }
  } catch (const std::exception& error) {
    std::cerr << "alarm_record_bench: " << error.what() << '\n';
    return 1;
  }
  if (with.lateness.empty() || without.lateness.empty()) {
    std::cerr << "alarm_record_bench: too short to measure\n";
    return 1;
  }
  const double tail = Quantile(with.lateness, kLatenessQuantile);
  const double bareTail = Quantile(without.lateness, kLatenessQuantile);
  const std::int64_t lost = with.slots - with.onTime;
  const std::int64_t bareLost = without.slots - without.onTime;
  PrintRow(
      {.id = "12b",
       .what = "record at 10 ms with an alarm raised every 8 rows whose command (sleep 5) "
               "is nearly always running, run start after its slot, " +
               std::to_string(rounds) + " rounds of " + Duration(kPhaseSeconds) +
               " a side: 99.9th percentile, worst; rows lost; raises that found the "
               "command running",
       .ours = Duration(tail) + " (worst " + Duration(SpreadOf(with.lateness).max) + "); " +
               std::to_string(lost) + " of " + std::to_string(with.slots) + " lost; " +
               std::to_string(with.stillRunning) + " of " + std::to_string(with.raises) +
               " raises found it running",
       .reference = Duration(bareTail) + " (worst " + Duration(SpreadOf(without.lateness).max) +
                    "); " + std::to_string(bareLost) + " of " + std::to_string(without.slots) +
                    " lost: the same loop and setup without the alarm",
       .ratio = Duration(std::abs(tail - bareTail)) +
                (tail >= bareTail ? " later, " : " earlier, ") +
                Percent(std::abs(tail - bareTail) / kIntervalSeconds) + " of the interval",
       .target =
           "99.9th percentile ≤ the bare loop's + " + Duration(kAddedTargetSeconds) + ", 0 lost",
       .met = tail <= bareTail + kAddedTargetSeconds && lost == 0});
  return 0;
}
