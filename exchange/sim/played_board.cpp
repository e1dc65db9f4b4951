#include "exchange/sim/played_board.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <tuple>

#include "exchange/board.h"
#include "exchange/report.h"
#include "posix/unique_fd.h"

namespace volmira::sim {

namespace {

using std::chrono::steady_clock;

// A stuck read returns this long after the run's bound has passed, so that
// the run has given up on it by then, and well before the next run of a
// one-second schedule is due.
constexpr std::chrono::milliseconds kStuckPastBound{100};

std::string_view Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::optional<std::uint8_t> Code(std::string_view text) {
  int value = -1;
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc{} || stop != end || value < 0 || value > 255) {
    return std::nullopt;
  }
  return static_cast<std::uint8_t>(value);
}

// "3s" or "500ms", up to an hour: a hang long enough to stop a program in.
std::optional<PlayedRun> StuckFor(std::string_view time) {
  long long count = -1;
  const char* const end = time.data() + time.size();
  const auto [unit, error] = std::from_chars(time.data(), end, count);
  if (error != std::errc{} || count < 0) return std::nullopt;
  const std::string_view unitText(unit, static_cast<std::size_t>(end - unit));
  const long long perUnit = unitText == "s" ? 1000 : unitText == "ms" ? 1 : 0;
  if (perUnit == 0 || count > 3'600'000 / perUnit) return std::nullopt;
  return PlayedRun{.kind = PlayedRun::Kind::kStuck,
                   .hang = std::chrono::milliseconds(count * perUnit)};
}

std::optional<PlayedRun> RunOfLine(std::string_view line) {
  if (line == "no-board") return PlayedRun{PlayedRun::Kind::kNoBoard};
  if (line == "stuck") return PlayedRun{PlayedRun::Kind::kStuck};
  if (line.starts_with("stuck ") || line.starts_with("stuck\t"))
    return StuckFor(Trimmed(line.substr(5)));
  // "12,34", "12 34", "12, 34".
  const auto split = line.find_first_of(", \t");
  if (split == std::string_view::npos) return std::nullopt;
  std::string_view second = Trimmed(line.substr(split + 1));
  if (line[split] != ',' && second.starts_with(',')) second = Trimmed(second.substr(1));
  const auto input1 = Code(line.substr(0, split));
  const auto input2 = Code(second);
  if (!input1 || !input2) return std::nullopt;
  return PlayedRun{PlayedRun::Kind::kAnswer, *input1, *input2};
}

std::string SystemReason() {
  return std::strerror(errno);
}

std::string ReadWholeFile(const std::string& path) {
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) throw std::runtime_error("cannot read " + path + ": " + SystemReason());
  std::string text;
  std::array<char, 4096> chunk{};
  for (;;) {
    const ssize_t got = ::read(file.Get(), chunk.data(), chunk.size());
    if (got == 0) return text;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw std::runtime_error("cannot read " + path + ": " + SystemReason());
    text.append(chunk.data(), static_cast<std::size_t>(got));
  }
}

}  // namespace

struct PlayedBoardBackend::Shared {
  Waveform input1;
  Waveform input2;
  std::vector<PlayedRun> script;  // empty: the waveforms
  UniqueFd log;                   // none: no log
  steady_clock::time_point start = steady_clock::now();

  std::mutex mutex;
  std::size_t next = 0;  // the script's line for the next open

  PlayedRun NextRun() {
    if (script.empty()) return {};
    const std::scoped_lock lock(mutex);
    const PlayedRun run = script[next];
    next = (next + 1) % script.size();
    return run;
  }

  void Log(std::uint8_t outputs) const {
    if (!log) return;
    // As the recording writes the outputs column: two upper-case hex digits.
    std::array<char, 4> line{};
    std::snprintf(line.data(), line.size(), "%02X\n", outputs);
    // One write per line on an append-only file: lines never interleave.
    static_cast<void>(::write(log.Get(), line.data(), 3));
  }
};

namespace {

class PlayedConnection : public HidConnection {
 public:
  PlayedConnection(std::shared_ptr<const PlayedBoardBackend::Shared> shared, PlayedRun run)
      : shared_(std::move(shared)), run_(run) {}
  PlayedConnection(const PlayedConnection&) = delete;
  PlayedConnection& operator=(const PlayedConnection&) = delete;
  // A run closes its connection once: what it last sent is that run's.
  ~PlayedConnection() override {
    if (sent_) shared_->Log(*sent_);
  }

  TransferResult Write(std::span<const std::uint8_t> report) override {
    if (report.size() > 1) sent_ = report[1];
    return TransferResult::Done();
  }

  TransferResult Read(std::span<std::uint8_t> report, int timeoutMs) override {
    if (run_.kind == PlayedRun::Kind::kStuck) {
      // The read's own timeout ends at most kReadEndsBeforeBound before the
      // run's bound: sleeping past both leaves the run to give up on the call.
      std::this_thread::sleep_for(std::max(run_.hang, std::chrono::milliseconds(timeoutMs) +
                                                          kReadEndsBeforeBound + kStuckPastBound));
      return {TransferResult::Status::kFailed, "Connection timed out"};
    }
    std::uint8_t input1 = run_.input1;
    std::uint8_t input2 = run_.input2;
    if (shared_->script.empty()) {
      const Seconds elapsed = steady_clock::now() - shared_->start;
      input1 = SampleAt(shared_->input1, elapsed);
      input2 = SampleAt(shared_->input2, elapsed);
    }
    std::fill(report.begin(), report.end(), 0);
    if (report.size() > 1) report[1] = input1;
    if (report.size() > 2) report[2] = input2;
    return TransferResult::Done();
  }

 private:
  std::shared_ptr<const PlayedBoardBackend::Shared> shared_;
  const PlayedRun run_;
  std::optional<std::uint8_t> sent_;
};

}  // namespace

std::vector<PlayedRun> ParsePlayScript(std::string_view text) {
  std::vector<PlayedRun> runs;
  int number = 0;
  for (std::size_t from = 0; from <= text.size();) {
    const std::size_t end = std::min(text.find('\n', from), text.size());
    const std::string_view line = Trimmed(text.substr(from, end - from));
    from = end + 1;
    ++number;
    if (line.empty() || line.starts_with('#')) continue;
    const std::optional<PlayedRun> run = RunOfLine(line);
    if (!run) {
      throw std::invalid_argument("line " + std::to_string(number) + ": '" + std::string(line) +
                                  "' is not two codes 0..255, no-board or stuck");
    }
    runs.push_back(*run);
  }
  if (runs.empty()) throw std::invalid_argument("no run in it: every line is blank or a comment");
  return runs;
}

PlayedBoardBackend::PlayedBoardBackend(const PlayedBoardSettings& settings)
    : shared_(std::make_shared<Shared>()) {
  shared_->input1 = settings.input1;
  shared_->input2 = settings.input2;
  if (!settings.playFile.empty()) {
    try {
      shared_->script = ParsePlayScript(ReadWholeFile(settings.playFile));
    } catch (const std::invalid_argument& error) {
      throw std::runtime_error(settings.playFile + ": " + error.what());
    }
  }
  if (!settings.logFile.empty()) {
    shared_->log.Reset(
        ::open(settings.logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666));
    if (!shared_->log) {
      throw std::runtime_error("cannot open " + settings.logFile + ": " + SystemReason());
    }
  }
}

PlayedBoardBackend::~PlayedBoardBackend() = default;

std::vector<HidDeviceInfo> PlayedBoardBackend::Enumerate() {
  // Reports of the buffer's size, report ID included, as the real board's.
  constexpr auto kLength = static_cast<std::uint16_t>(std::tuple_size_v<ReportBuffer>);
  return {HidDeviceInfo{std::string(kPath), kBoardVendorId, kBoardProductId, kLength, kLength, {}}};
}

std::unique_ptr<HidConnection> PlayedBoardBackend::Open(const std::string& path) {
  if (path != kPath) {
    errno = ENOENT;
    return nullptr;
  }
  const PlayedRun run = shared_->NextRun();
  if (run.kind == PlayedRun::Kind::kNoBoard) {
    // What the kernel says of a board unplugged since it was listed.
    errno = ENODEV;
    return nullptr;
  }
  return std::make_unique<PlayedConnection>(shared_, run);
}

}  // namespace volmira::sim
