// Row 9: recording from the command line at a 10 ms interval against an
// instantly answering simulated board, on the real clock: 9a what each row
// costs the host (CPU time of the whole process, file and sync thread
// included), 9b how late runs start against their slots, and whether any
// slot lost its run.
//
// Usage: record_bench [SECONDS] (10 unless told)

#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_report.h"
#include "cli/linux/system_record_clock.h"
#include "cli/record_loop.h"
#include "exchange/board.h"
#include "exchange/exchange_cycle.h"
#include "exchange/hid_controller.h"
#include "tests/support/fake_panel.h"
#include "tests/support/simulated_backend.h"

namespace volmira::bench {

namespace {

using namespace std::chrono_literals;

constexpr auto kInterval = 10ms;
// Four transfers of a run, one per 1 ms frame of a full-speed endpoint.
constexpr double kUsbFloorSeconds = 0.004;
constexpr double kCostTarget = 0.01;
constexpr double kLatenessTargetSeconds = 0.002;
// Rows per CPU-time sample.
constexpr std::int64_t kRowsPerSample = 100;

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A directory of our own for the file, gone with this object.
class TemporaryDirectory {
 public:
  TemporaryDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "record_bench.XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  ~TemporaryDirectory() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace

}  // namespace volmira::bench

int main(int argc, char** argv) {
  using namespace volmira;
  using namespace volmira::bench;
  const double seconds = argc > 1 ? std::stod(argv[1]) : 10.0;

  TemporaryDirectory directory;
  if (directory.Path().empty()) {
    std::cerr << "record_bench: cannot make a temporary directory\n";
    return 1;
  }
  auto bus = std::make_shared<test::SimulatedBus>();
  const auto board = bus->Plug();
  HidDeviceController controller(std::make_unique<test::SimulatedBackend>(bus));
  test::FakePanel panel;

  cli::RecordSettings settings;
  settings.recorder.path = directory.Path() / "run.csv";
  settings.recorder.interval = "10 ms";
  settings.recorder.board = "simulated";
  settings.interval = kInterval;
  settings.limit.duration =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
  const std::int64_t slots = settings.limit.duration->count() / settings.interval.count() +
                             (settings.limit.duration->count() % settings.interval.count() != 0);

  std::vector<double> lateness;
  std::vector<double> costPerRow;
  std::int64_t runs = 0;
  std::int64_t answered = 0;
  double sampleStart = CpuSeconds();
  const cli::SlotRun run = [&](Schedule::Clock::time_point slot) {
    lateness.push_back(std::chrono::duration<double>(Schedule::Clock::now() - slot).count());
    if (runs > 0 && runs % kRowsPerSample == 0) {
      const double now = CpuSeconds();
      costPerRow.push_back((now - sampleStart) / kRowsPerSample);
      sampleStart = now;
    }
    ++runs;
    board->inputReport[1] = static_cast<std::uint8_t>(runs);
    RunResult result = RunExchangeCycle(controller, panel);
    answered += result.status == RunStatus::kOk;
    board->writes.clear();
    panel.shown.clear();
    panel.events.clear();
    return result;
  };

  cli::SystemRecordClock clock;
  cli::RecordProgress progress;
  try {
    progress = cli::RecordOnSchedule(settings, clock, run);
  } catch (const std::exception& error) {
    std::cerr << "record_bench: " << error.what() << '\n';
    return 1;
  }
  if (costPerRow.empty() || lateness.empty()) {
    std::cerr << "record_bench: too short to measure\n";
    return 1;
  }
  const std::int64_t lost = slots - answered;
  std::cerr << progress.rows << " rows of " << slots << " slots, " << answered << " answered, "
            << progress.gaps << " gaps\n";

  const Spread cost = SpreadOf(costPerRow);
  PrintRow({.id = "9a",
            .what = "record at 10 ms, host CPU per row (instant simulated board, file synced)",
            .ours = DurationSpread(cost),
            .reference = Duration(kUsbFloorSeconds) + " USB floor (4 transfers × 1 ms frame)",
            .ratio = Percent(cost.median / kUsbFloorSeconds),
            .target =
                "≤ " + Percent(kCostTarget) + " (" + Duration(kUsbFloorSeconds * kCostTarget) + ")",
            .met = cost.median <= kUsbFloorSeconds * kCostTarget});

  const Spread late = SpreadOf(lateness);
  PrintRow({.id = "9b",
            .what = "record at 10 ms, run start after its slot over " + Duration(seconds) +
                    ", worst; rows lost",
            .ours = Duration(late.max) + " worst (median " + Duration(late.median) + "); " +
                    std::to_string(lost) + " of " + std::to_string(slots) + " lost",
            .reference = "10 ms interval",
            .ratio = Percent(late.max / std::chrono::duration<double>(kInterval).count()),
            .target = "worst ≤ " + Duration(kLatenessTargetSeconds) + ", 0 lost",
            .met = late.max <= kLatenessTargetSeconds && lost == 0});
  return 0;
}
