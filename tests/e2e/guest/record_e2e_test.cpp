// Runs inside the test machine, where udevd gives the board's node to group
// plugdev through packaging/69-volmira.rules: volmira-cli records as a user
// who is only in plugdev, as the recording service runs it, while the board is
// unplugged and plugged back in under it, at any moment and at set steps of a
// run.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cli_recording.h"
#include "exchange/board.h"
#include "foreign_device.h"
#include "simulator_process.h"

namespace volmira::e2e {
namespace {

using Clock = std::chrono::steady_clock;

TEST(RecordAsPlugdevMember, UnplugAndReplugKeepOneRowPerSlotAndRowsResume) {
  const std::string recording = std::string(kFolder) + "/run.csv";
  MakeFolderForUser();
  SimulatorProcess board({"--in1", "128", "--in2", "179"});
  WaitForNodeOfPlugdev();

  const pid_t recorder = StartCliAsPlugdevMember(
      {"record", "--interval", "100ms", "--duration", "5s", "-o", recording});
  const Reaped reaped{recorder};
  const UnplugSeen seen = UnplugAndReplugAsTheRecordingShows(board, recorder, recording);
  const int exitStatus = WaitForExit(recorder, std::chrono::seconds(5) + kStepBound);
  const std::vector<Row> rows = RowsSoFar(recording);
  std::cout << "[volmira-cli's output]\n"
            << Slurp(kCliLog) << "[" << recording << "]\n"
            << Slurp(recording) << std::flush;

  EXPECT_TRUE(seen.okBefore) << "no ok rows before the unplug";
  EXPECT_TRUE(seen.noBoard) << "no no-board rows after the unplug";
  EXPECT_EQ(exitStatus, 0);

  // Slot k is due k × 100 ms after the start; late slots have their rows too.
  ASSERT_EQ(rows.size(), 50U);
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const std::string elapsed = std::to_string(k / 10) + "." + std::to_string(k % 10) + "00";
    EXPECT_EQ(rows[k].elapsed, elapsed) << "row " << k << ": " << rows[k].line;
  }

  std::size_t firstNoBoard = rows.size();
  std::size_t lastNoBoard = 0;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    if (rows[k].status == "ok") {
      EXPECT_EQ(rows[k].values, kBoardValues) << rows[k].line;
    }
    if (rows[k].status == "no-board") {
      firstNoBoard = std::min(firstNoBoard, k);
      lastNoBoard = k;
    }
  }
  ASSERT_LT(firstNoBoard, rows.size());
  bool okBefore = false;
  bool okAfter = false;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    if (rows[k].status != "ok") continue;
    okBefore = okBefore || k < firstNoBoard;
    okAfter = okAfter || k > lastNoBoard;
  }
  EXPECT_TRUE(okBefore);
  EXPECT_TRUE(okAfter) << "rows did not resume after the re-plug";
}

// udevd stopped in its tracks: the kernel's notices of devices coming and
// going wait in its socket, so that no program hears of them until it goes on.
class HeldUdevd {
 public:
  HeldUdevd() {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string pid = entry.path().filename();
      if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
      if (Slurp("/proc/" + pid + "/comm") == "systemd-udevd\n") pids_.push_back(std::stoi(pid));
    }
    if (pids_.empty()) throw std::runtime_error("no systemd-udevd to hold up");
    for (const pid_t pid : pids_) ::kill(pid, SIGSTOP);
    const auto deadline = Clock::now() + kStepBound;
    while (!std::ranges::all_of(pids_, IsStopped)) {
      if (Clock::now() > deadline) throw std::runtime_error("systemd-udevd did not stop");
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  HeldUdevd(const HeldUdevd&) = delete;
  HeldUdevd& operator=(const HeldUdevd&) = delete;
  ~HeldUdevd() {
    for (const pid_t pid : pids_) ::kill(pid, SIGCONT);
  }

 private:
  // "PID (comm) STATE ...": T once the stop has taken.
  static bool IsStopped(pid_t pid) {
    const std::string stat = Slurp("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t state = stat.rfind(") ");
    return state == std::string::npos || stat.substr(state + 2, 1) == "T";
  }

  std::vector<pid_t> pids_;
};

// Where in a run the board goes away. Each case fails a different call of
// the recorder, and a system that has not caught up with the unplug yet must
// not turn any of them into another status.
//
// Not right after the open: when the device goes between hidapi's open of
// the node and its first ioctl on it, hidapi 0.13.1 (Debian 12's) frees its
// handle and then writes the error into it, which can crash the recorder.
struct UnplugCase {
  std::string_view moment;  // as the simulator's --unplug-at names it
  // udevd held up from before the unplug until the recording shows it, so
  // that the recorder still lists the board when its next run opens it.
  bool udevdHeld = false;
};

constexpr std::array kCases{
    UnplugCase{"close"},          // between runs: the next run's listing finds it gone
    UnplugCase{"close", true},    // between runs: the next run's open finds it gone
    UnplugCase{"output:1"},       // between the first write and the second
    UnplugCase{"output:2"},       // between the second write and the third
    UnplugCase{"output:3"},       // after the last write, before the read
    UnplugCase{"output:3+0.02"},  // while the read waits for the answer
};
constexpr std::size_t kRounds = 3;

std::string Describe(const UnplugCase& unplugCase) {
  return std::string(unplugCase.moment) + (unplugCase.udevdHeld ? ", udevd held up" : "");
}

struct Unplug {
  UnplugCase unplugCase;
  std::size_t askedAt = 0;  // rows written when the simulator was asked to unplug
};

// Rows of the unplug from row `from` on: neither ok nor late, which say
// nothing about the board.
int GapsFrom(const std::vector<Row>& rows, std::size_t from) {
  return static_cast<int>(rows.size() - std::min(from, rows.size())) - Count(rows, "ok", from) -
         Count(rows, "late", from);
}

// The rows an unplug accounts for: from the one after the last ok row before
// it up to the first ok row after the re-plug, which `end` names (rows.size()
// when none came).
struct Stretch {
  std::size_t begin = 0;
  std::size_t end = 0;
};

std::optional<Stretch> StretchOf(const std::vector<Row>& rows, const Unplug& unplug) {
  std::size_t first = unplug.askedAt;
  while (first < rows.size() && (rows[first].status == "ok" || rows[first].status == "late")) {
    ++first;
  }
  if (first == rows.size()) return std::nullopt;
  Stretch stretch{first, first};
  while (stretch.begin > 0 && rows[stretch.begin - 1].status != "ok") --stretch.begin;
  while (stretch.end < rows.size() && rows[stretch.end].status != "ok") ++stretch.end;
  return stretch;
}

TEST(RecordAsPlugdevMember, UnplugAtEveryStepOfARunGivesNoBoardUntilRowsResume) {
  const std::string recording = std::string(kFolder) + "/steps.csv";
  MakeFolderForUser();
  std::string moments;
  for (const UnplugCase& unplugCase : kCases) {
    if (!moments.empty()) moments += ',';
    moments += unplugCase.moment;
  }
  // Prompt, the simulator unplugs at its moment before the recorder's next
  // call, and not whenever the recorder's thread gives up the CPU.
  SimulatorProcess board({"--in1", "128", "--in2", "179", "--unplug-at", moments},
                         SimulatorScheduling::kPrompt);
  WaitForNodeOfPlugdev();

  const pid_t recorder =
      StartCliAsPlugdevMember({"record", "--interval", "100ms", "-o", recording});
  const Reaped reaped{recorder};
  // Each unplug waits for ok rows, the simulator takes the next of its
  // moments, and the board comes back once the recording shows it gone.
  std::vector<Unplug> unplugs;
  std::size_t okFrom = 0;
  const auto okAgain = [&okFrom](const auto& rows) { return Count(rows, "ok", okFrom) >= 2; };
  bool resumed = WaitForRows(recorder, recording, okAgain);
  while (resumed && unplugs.size() < kRounds * kCases.size()) {
    const Unplug unplug{kCases[unplugs.size() % kCases.size()], RowsSoFar(recording).size()};
    std::optional<HeldUdevd> held;
    if (unplug.unplugCase.udevdHeld) held.emplace();
    board.Signal(SIGUSR1);
    board.WaitForLine("unplugged");
    unplugs.push_back(unplug);
    const bool shown = WaitForRows(recorder, recording, [&unplug](const auto& rows) {
      return GapsFrom(rows, unplug.askedAt) >= 2;
    });
    held.reset();
    if (!shown) {
      ADD_FAILURE() << "unplug " << unplugs.size() << " (" << Describe(unplug.unplugCase)
                    << ") shows in no rows";
      break;
    }
    board.Signal(SIGUSR1);
    board.WaitForLine("plugged in");
    okFrom = RowsSoFar(recording).size();
    resumed = WaitForRows(recorder, recording, okAgain);
  }
  ::kill(recorder, SIGTERM);
  const int exitStatus = WaitForExit(recorder, kStepBound);
  const std::vector<Row> rows = RowsSoFar(recording);
  std::cout << "[volmira-cli's output]\n"
            << Slurp(kCliLog) << "[" << recording << "]\n"
            << Slurp(recording) << std::flush;

  EXPECT_TRUE(resumed) << "no ok rows after " << unplugs.size() << " unplugs";
  EXPECT_EQ(exitStatus, 0);
  std::vector<bool> accounted(rows.size(), false);
  for (std::size_t i = 0; i < unplugs.size(); ++i) {
    const std::string which =
        "unplug " + std::to_string(i + 1) + " (" + Describe(unplugs[i].unplugCase) + ")";
    const std::optional<Stretch> stretch = StretchOf(rows, unplugs[i]);
    if (!stretch) {
      ADD_FAILURE() << which << " shows in no row";
      continue;
    }
    // Which call of the recorder met the unplug first: the listing (no note),
    // the open, a write or the read.
    const Row& first = rows[stretch->begin];
    std::cout << which << ": rows " << stretch->begin << " to " << stretch->end - 1 << ", first "
              << first.status << " \"" << first.note << "\"\n";
    EXPECT_LT(stretch->end, rows.size()) << which << ": no ok row after the re-plug";
    for (std::size_t k = stretch->begin; k < stretch->end; ++k) {
      accounted[k] = true;
      EXPECT_TRUE(rows[k].status == "no-board" || rows[k].status == "late")
          << which << ", row " << k << ": " << rows[k].line;
    }
  }
  for (std::size_t k = 0; k < rows.size(); ++k) {
    if (rows[k].status == "ok") {
      EXPECT_EQ(rows[k].values, kBoardValues) << rows[k].line;
    } else if (!accounted[k]) {
      EXPECT_EQ(rows[k].status, "late")
          << "row " << k << " while the board was in: " << rows[k].line;
    }
  }
}

}  // namespace
}  // namespace volmira::e2e
