// volmira-board-sim: the data-acquisition board, simulated through /dev/uhid.

#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "boardsim/board_report.h"
#include "boardsim/options.h"
#include "boardsim/uhid_device.h"
#include "posix/unique_fd.h"

namespace volmira::boardsim {
namespace {

using Clock = std::chrono::steady_clock;

void Say(std::string_view line) {
  // Flushed line by line: whoever reads a pipe from us waits for each line.
  std::cout << line << std::endl;
}

// Delivers SIGINT, SIGTERM, SIGUSR1 and SIGUSR2 as readable events in the poll
// loop instead of through asynchronous handlers.
class SignalFd {
 public:
  SignalFd() {
    sigemptyset(&mask_);
    for (const int signal : {SIGINT, SIGTERM, SIGUSR1, SIGUSR2}) {
      // A shell starts background jobs with SIGINT ignored, and an ignored
      // signal never reaches a signalfd.
      std::signal(signal, SIG_DFL);
      sigaddset(&mask_, signal);
    }
    if (sigprocmask(SIG_BLOCK, &mask_, nullptr) != 0) Fail();
    fd_.Reset(signalfd(-1, &mask_, SFD_CLOEXEC));
    if (!fd_) Fail();
  }

  int PollFd() const { return fd_.Get(); }

  int Read() const {
    signalfd_siginfo info{};
    if (::read(fd_.Get(), &info, sizeof info) != static_cast<ssize_t>(sizeof info)) Fail();
    return static_cast<int>(info.ssi_signo);
  }

 private:
  [[noreturn]] static void Fail() {
    throw std::system_error(errno, std::system_category(), "signals");
  }

  sigset_t mask_{};
  UniqueFd fd_;
};

class SimulatedBoard {
 public:
  SimulatedBoard(const Options& options, UhidDevice& device)
      : options_(options), device_(device), start_(Clock::now()) {
    if (options_.unplugAfter) {
      unplugAt_ = start_ + std::chrono::duration_cast<Clock::duration>(*options_.unplugAfter);
    }
  }

  void PlugIn() {
    device_.PlugIn();
    replugAt_.reset();
    Say("plugged in: USB HID 0925:1234");
  }

  void Unplug() {
    RemoveDevice();
    Say("unplugged");
  }

  // An unplug asked for: at once, or armed for the next moment of
  // --unplug-at. Asked again before that moment, it waits no longer.
  void RequestUnplug() {
    if (options_.unplugAt.empty() || due_ || lateUnplugAt_) {
      Unplug();
      return;
    }
    due_ = options_.unplugAt[nextMoment_];
    nextMoment_ = (nextMoment_ + 1) % options_.unplugAt.size();
    Say("unplug due " + DescribeMoment(*due_));
  }

  void TogglePlug() {
    if (device_.IsPlugged()) {
      RequestUnplug();
    } else {
      PlugIn();
    }
  }

  void ToggleAnswering() {
    answering_ = !answering_;
    Say(answering_ ? "answering" : "stalled");
  }

  std::optional<Clock::time_point> NextDeadline() const {
    if (!device_.IsPlugged()) return replugAt_;
    if (unplugAt_ && lateUnplugAt_) return std::min(*unplugAt_, *lateUnplugAt_);
    return unplugAt_ ? unplugAt_ : lateUnplugAt_;
  }

  void OnDeadline() {
    const auto now = Clock::now();
    if (device_.IsPlugged() && lateUnplugAt_ && now >= *lateUnplugAt_) {
      RemoveDevice();
      SayUnplugged();
    } else if (device_.IsPlugged() && unplugAt_ && now >= *unplugAt_) {
      unplugAt_.reset();
      RequestUnplug();
    } else if (!device_.IsPlugged() && replugAt_ && now >= *replugAt_) {
      PlugIn();
    }
  }

  void OnEvent(const uhid_event& event) {
    switch (event.type) {
      case UHID_OPEN: {
        outputsSinceOpen_ = 0;
        const bool unplugged = Reach(UnplugPoint::kOpen);
        Say("opened");
        if (unplugged) SayUnplugged();
        break;
      }
      case UHID_CLOSE: {
        const bool unplugged = Reach(UnplugPoint::kClose);
        Say("closed");
        if (unplugged) SayUnplugged();
        break;
      }
      case UHID_OUTPUT: {
        const auto& output = event.u.output;
        const std::span<const std::uint8_t> written(output.data, output.size);
        const bool unplugged = Reach(UnplugPoint::kOutput, ++outputsSinceOpen_);
        Say(DescribeOutput(++outputs_, AsBoardSees(written)));
        if (unplugged) {
          SayUnplugged();
        } else if (outputsSinceOpen_ % options_.answerEvery == 0) {
          Answer();
        }
        break;
      }
      case UHID_GET_REPORT:
        device_.RefuseGetReport(event.u.get_report);
        Say("refused a GET_REPORT request (the board has no feature reports)");
        break;
      case UHID_SET_REPORT:
        device_.RefuseSetReport(event.u.set_report);
        Say("refused a SET_REPORT request (the board has no feature reports)");
        break;
      default:
        // START and STOP only confirm what PlugIn and Unplug asked for.
        break;
    }
  }

 private:
  void RemoveDevice() {
    due_.reset();
    lateUnplugAt_.reset();
    device_.Unplug();
    if (options_.replugAfter) {
      replugAt_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(*options_.replugAfter);
    }
  }

  // The program has reached `point` of its use of the board. True when an
  // unplug armed for it has just happened. The device goes before anything is
  // printed: the program's call has returned by the time we hear of it, and
  // the unplug has to come before its next call, not after our output has
  // woken whoever reads it.
  bool Reach(UnplugPoint point, int output = 0) {
    if (!due_ || !device_.IsPlugged() || due_->point != point ||
        (point == UnplugPoint::kOutput && due_->output != output)) {
      return false;
    }
    reached_ = *std::exchange(due_, std::nullopt);
    if (reached_.after > Seconds::zero()) {
      lateUnplugAt_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(reached_.after);
      return false;
    }
    RemoveDevice();
    return true;
  }

  void SayUnplugged() { Say("unplugged " + DescribeMoment(reached_)); }

  void Answer() {
    // Reports sent before an unplug still reach us after it, and a board
    // about to go stays silent: neither answers.
    if (!answering_ || !device_.IsPlugged() || lateUnplugAt_) return;
    const auto elapsed = std::chrono::duration_cast<Seconds>(Clock::now() - start_);
    const InputReport report =
        MakeInputReport(SampleAt(options_.input1, elapsed), SampleAt(options_.input2, elapsed));
    device_.SendInput(report);
    Say(DescribeInput(++inputs_, report));
    if (options_.stallAfter && inputs_ == *options_.stallAfter) ToggleAnswering();
  }

  const Options& options_;
  UhidDevice& device_;
  const Clock::time_point start_;
  std::optional<Clock::time_point> unplugAt_;
  std::optional<Clock::time_point> replugAt_;
  std::optional<UnplugMoment> due_;                // armed, its point not reached yet
  std::optional<Clock::time_point> lateUnplugAt_;  // its point reached, its delay running
  UnplugMoment reached_;
  std::size_t nextMoment_ = 0;
  bool answering_ = true;
  int outputs_ = 0;
  int inputs_ = 0;
  int outputsSinceOpen_ = 0;
};

int PollTimeoutMs(std::optional<Clock::time_point> deadline) {
  if (!deadline) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

void Run(const Options& options) {
  // Signals are claimed before the device exists, so that no Ctrl+C can leave
  // it behind.
  const SignalFd signals;
  UhidDevice device;
  SimulatedBoard board(options, device);
  if (options.stallAfter == 0) board.ToggleAnswering();
  board.PlugIn();

  for (;;) {
    std::array<pollfd, 2> watched{{{signals.PollFd(), POLLIN, 0}, {device.PollFd(), POLLIN, 0}}};
    const int ready = ::poll(watched.data(), watched.size(), PollTimeoutMs(board.NextDeadline()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::system_category(), "poll");
    }
    // Checked after every wake-up, so that a busy reader cannot hold off a
    // timed unplug.
    board.OnDeadline();
    if ((watched[0].revents & POLLIN) != 0) {
      switch (signals.Read()) {
        case SIGUSR1:
          board.TogglePlug();
          break;
        case SIGUSR2:
          board.ToggleAnswering();
          break;
        default:
          if (device.IsPlugged()) board.Unplug();
          Say("stopped");
          return;
      }
    }
    if ((watched[1].revents & POLLIN) != 0) board.OnEvent(device.ReadEvent());
  }
}

}  // namespace
}  // namespace volmira::boardsim

int main(int argc, char** argv) {
  using namespace volmira::boardsim;
  const std::string_view program = argc > 0 ? argv[0] : "volmira-board-sim";
  Options options;
  try {
    const std::vector<std::string_view> args(argv + std::min(argc, 1), argv + argc);
    options = ParseOptions(args);
  } catch (const UsageError& error) {
    std::cerr << program << ": " << error.what() << "\nTry '" << program << " --help'.\n";
    return 2;
  }
  if (options.help) {
    std::cout << UsageText(program);
    return 0;
  }
  if (options.version) {
    std::cout << "volmira-board-sim " VOLMIRA_VERSION "\n";
    return 0;
  }
  try {
    Run(options);
  } catch (const std::exception& error) {
    // UhidUnavailable lands here too; its text says how to get /dev/uhid.
    std::cerr << program << ": " << error.what() << '\n';
    return 1;
  }
  return 0;
}
