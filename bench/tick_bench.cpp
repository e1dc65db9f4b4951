// Rows 5 to 7: the window's Timer1 under a running event loop, against a
// simulated board.
//   tick_bench ticks    period of Timer1 against 1000 ms (BENCH_TICKS intervals, 30 by default)
//   tick_bench stall    how long one tick blocks the loop when the board never answers a
//                       read, and when its first write hangs (first tick, and the ticks
//                       after it while the board stays stuck)
//   tick_bench hotplug  ticks from the notice of a new board to its first report

#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/main_window.h"
#include "bench/bench_report.h"
#include "exchange/board.h"
#include "exchange/report.h"
#include "exchange/sim/simulated_backend.h"
#include "tests/support/window_fixture.h"

namespace volmira::bench {

namespace {

using Clock = std::chrono::steady_clock;
using sim::SimulatedBackend;
using sim::SimulatedBoard;

double Seconds(Clock::duration duration) {
  return std::chrono::duration<double>(duration).count();
}

int EnvCount(const char* name, int fallback) {
  bool ok = false;
  const int value = qEnvironmentVariableIntValue(name, &ok);
  return ok && value > 0 ? value : fallback;
}

// Sees every tick of a timer from its start (the timer event, before any slot)
// to its end (a slot connected after all others).
class TickWatch : public QObject {
 public:
  using Callback = std::function<void(Clock::time_point start, Clock::time_point end)>;

  TickWatch(QTimer& timer, Callback onTick) : onTick_(std::move(onTick)) {
    timer.installEventFilter(this);
    connect(&timer, &QTimer::timeout, this, [this] { onTick_(start_, Clock::now()); });
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Timer) start_ = Clock::now();
    return QObject::eventFilter(watched, event);
  }

 private:
  Callback onTick_;
  Clock::time_point start_;
};

// The window tests' fixture: a bus with one instantly answering board plugged
// in, and the real window on it once started.
using Window = test::WindowFixture;

// Shows the window and hands back its exchange timer.
QTimer& Open(Window& window) {
  if (!window.Start()) throw std::runtime_error("the window was never exposed");
  return *window.Timer1();
}

// Gives up on a run that never finishes rather than hang bench/run. Its timer
// dies with it, so a later loop in the same program never sees it fire.
class GiveUp {
 public:
  explicit GiveUp(std::chrono::milliseconds limit) {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
      timedOut_ = true;
      QCoreApplication::quit();
    });
    timer_.start(limit);
  }
  bool TimedOut() const { return timedOut_; }

 private:
  QTimer timer_;
  bool timedOut_ = false;
};

std::vector<double> PeriodErrors(const std::vector<Clock::time_point>& starts,
                                 std::chrono::milliseconds period) {
  std::vector<double> errors;
  for (std::size_t i = 1; i < starts.size(); ++i) {
    errors.push_back(std::abs(Seconds(starts[i] - starts[i - 1] - period)));
  }
  return errors;
}

int TickTiming() {
  constexpr auto kPeriod = TForm1::kTimer1Interval;
  constexpr std::chrono::milliseconds kWorstAllowed{2};
  const int intervals = EnvCount("BENCH_TICKS", 30);
  const auto ticks = static_cast<std::size_t>(intervals) + 1;

  Window window;  // its board answers at once, so every tick makes a full run
  std::vector<Clock::time_point> ours, bare;
  QTimer reference;
  reference.setTimerType(Qt::PreciseTimer);
  reference.setInterval(kPeriod);
  const auto quitWhenDone = [&] {
    if (ours.size() >= ticks && bare.size() >= ticks) QCoreApplication::quit();
  };
  QTimer& timer1 = Open(window);
  std::vector<double> durations;
  TickWatch ourWatch(timer1, [&](Clock::time_point start, Clock::time_point end) {
    durations.push_back(Seconds(end - start));
    if (ours.size() < ticks) ours.push_back(start);
    quitWhenDone();
  });
  TickWatch bareWatch(reference, [&](Clock::time_point start, Clock::time_point) {
    if (bare.size() < ticks) bare.push_back(start);
    quitWhenDone();
  });
  // Half a period apart, so that neither timer waits for the other.
  QTimer::singleShot(kPeriod / 2, Qt::PreciseTimer, &reference,
                     [&reference] { reference.start(); });
  const GiveUp giveUp(kPeriod * (intervals + 5));
  QApplication::exec();
  if (giveUp.TimedOut() || ours.size() < ticks || bare.size() < ticks) {
    std::cerr << "tick_bench: ran out of time after " << ours.size() << " ticks\n";
    return 1;
  }

  const auto errors = PeriodErrors(ours, kPeriod);
  const auto bareErrors = PeriodErrors(bare, kPeriod);
  // Signed here: one late tick shows as a long period followed by a short one.
  std::cerr << "periods minus 1000 ms, ours / bare timer:\n";
  for (std::size_t i = 1; i < ticks; ++i) {
    std::cerr << "  " << Duration(Seconds(ours[i] - ours[i - 1] - kPeriod)) << " / "
              << Duration(Seconds(bare[i] - bare[i - 1] - kPeriod)) << '\n';
  }
  std::cerr << "tick durations: " << DurationSpread(SpreadOf(durations)) << '\n';
  const Spread error = SpreadOf(errors);
  const Spread bareError = SpreadOf(bareErrors);
  const double allowed = Seconds(kWorstAllowed);
  PrintRow({.id = "5",
            .what = "Timer1 period error vs 1000 ms, " + std::to_string(intervals) +
                    " periods (max = worst)",
            .ours = DurationSpread(error),
            .reference = DurationSpread(bareError) + " bare precise QTimer, same loop",
            .ratio = bareError.max > 0 ? Times(error.max / bareError.max) : "–",
            .target = "worst ≤ " + Duration(allowed),
            .met = error.max <= allowed});
  return 0;
}

// How long each of the first `ticks` ticks of a freshly opened window blocks
// the loop, from its timer event to the end of its last slot.
std::vector<double> BlockedTicks(Window& window, int ticks) {
  std::vector<double> blocked;
  TickWatch watch(Open(window), [&](Clock::time_point start, Clock::time_point end) {
    blocked.push_back(Seconds(end - start));
    if (std::ssize(blocked) >= ticks) QCoreApplication::quit();
  });
  const GiveUp giveUp(TForm1::kTimer1Interval * (ticks + 5));
  QApplication::exec();
  if (giveUp.TimedOut() || std::ssize(blocked) < ticks) {
    throw std::runtime_error(std::to_string(blocked.size()) + " of " + std::to_string(ticks) +
                             " ticks finished");
  }
  return blocked;
}

// A board that never answers a read: every tick waits out the bound.
void StalledRead(int ticks) {
  constexpr std::chrono::milliseconds kSlack{5};
  Window window;
  const auto board = window.board;
  board->readStalls = true;

  // What the stand-in's stalled read takes on its own on this machine.
  std::vector<double> bareStalls;
  {
    SimulatedBackend backend(window.bus);
    ReportBuffer buffer{};
    for (int i = 0; i < 3; ++i) {
      const auto connection = backend.Open(board->info.path);
      const auto start = Clock::now();
      connection->Read(buffer, static_cast<int>(kTransferBound.count()));
      bareStalls.push_back(Seconds(Clock::now() - start));
    }
  }

  const std::vector<double> blocked = BlockedTicks(window, ticks);
  // The read gets what is left of the bound after the writes.
  std::cerr << "stalled read: the last read was given " << board->lastReadTimeoutMs.load()
            << " ms\n";
  if (board->lastReadTimeoutMs <= 0 || board->lastReadTimeoutMs > kTransferBound.count()) {
    throw std::runtime_error("the read was given " +
                             std::to_string(board->lastReadTimeoutMs.load()) + " ms");
  }

  const Spread spread = SpreadOf(blocked);
  const double bound = Seconds(kTransferBound);
  const double allowed = Seconds(kTransferBound + kSlack);
  PrintRow({.id = "6a",
            .what = "loop blocked per tick, board never answers a read (" +
                    std::to_string(blocked.size()) + " ticks)",
            .ours = DurationSpread(spread),
            .reference = Duration(bound) + " run bound; stalled read alone " +
                         DurationSpread(SpreadOf(bareStalls)),
            .ratio = Times(spread.max / bound),
            .target = "≤ " + Duration(allowed) + " (bound + " + Duration(Seconds(kSlack)) + ")",
            .met = spread.max <= allowed});
}

// A board whose first write never returns while it is measured: the first
// tick waits out the bound, the ones after it find the board stuck and do no
// I/O at all. Each round is a fresh window and board, so the first tick is
// measured more than once.
void HangingWrite(int ticks) {
  constexpr int kRounds = 3;
  constexpr std::chrono::milliseconds kSlack{5};
  constexpr std::chrono::milliseconds kStuckAllowed{1};
  std::vector<double> firsts, later;
  for (int round = 0; round < kRounds; ++round) {
    Window window;
    const auto board = window.board;
    board->hangingWrite = 1;
    const std::vector<double> blocked = BlockedTicks(window, std::max(ticks, 2));
    // The figures only count if the very first call was still hanging all
    // along and no later tick opened the board again.
    const int hanging = board->HangingCalls();
    const int opens = board->opens;
    const std::size_t taken = board->writes.size();
    board->Release();  // lets the I/O thread return, so the window closes at once
    std::cerr << "hanging write, round " << round + 1 << ": " << hanging
              << " call(s) hanging at the end, " << opens << " open(s), " << taken
              << " report(s) taken\n";
    if (hanging != 1 || opens != 1) {
      throw std::runtime_error("the board did not stay stuck through the measurement");
    }
    firsts.push_back(blocked.front());
    later.insert(later.end(), blocked.begin() + 1, blocked.end());
  }

  const Spread first = SpreadOf(firsts);
  const Spread laterSpread = SpreadOf(later);
  const double bound = Seconds(kTransferBound);
  const double firstAllowed = Seconds(kTransferBound + kSlack);
  const double laterAllowed = Seconds(kStuckAllowed);
  PrintRow(
      {.id = "6b",
       .what = "loop blocked, first tick, board's first write hangs, never released (" +
               std::to_string(kRounds) + " boards)",
       .ours = DurationSpread(first),
       .reference = Duration(bound) + " run bound",
       .ratio = Times(first.max / bound),
       .target = "≤ " + Duration(firstAllowed) + " (bound + " + Duration(Seconds(kSlack)) + ")",
       .met = first.max <= firstAllowed});
  PrintRow({.id = "6c",
            .what = "loop blocked per later tick, same boards still stuck (" +
                    std::to_string(later.size()) + " ticks)",
            .ours = DurationSpread(laterSpread),
            .reference = "0: the write under way has not returned, no I/O is tried",
            .ratio = "–",
            .target = "≤ " + Duration(laterAllowed),
            .met = laterSpread.max <= laterAllowed});
}

int Stall() {
  const int ticks = EnvCount("BENCH_STALL_TICKS", 5);
  StalledRead(ticks);
  HangingWrite(ticks);
  return 0;
}

int HotPlug() {
  // When, after the start of a tick, the new board is announced.
  constexpr std::array kPhases = {std::chrono::milliseconds{50}, std::chrono::milliseconds{250},
                                  std::chrono::milliseconds{500}, std::chrono::milliseconds{750},
                                  std::chrono::milliseconds{950}};
  constexpr int kGiveUpAfterTicks = 3;
  enum class Stage { kReady, kScheduled, kPlugged };

  Window window;
  // Starts with no board: the fixture's own goes before the window lists it.
  window.bus->Unplug(window.board);
  window.board.reset();
  QTimer& timer1 = Open(window);
  Stage stage = Stage::kReady;
  std::size_t phase = 0;
  int ticks = 0;
  int ticksAtNotice = 0;
  std::shared_ptr<SimulatedBoard> board;
  Clock::time_point notice;
  std::vector<double> ticksToReport, secondsToReport, secondsToNextTick;

  const auto announce = [&] {
    board = window.bus->Plug();
    window.Controller().Refresh();
    notice = Clock::now();
    ticksAtNotice = ticks;
    stage = Stage::kPlugged;
  };
  TickWatch watch(timer1, [&](Clock::time_point start, Clock::time_point) {
    ++ticks;
    if (stage == Stage::kReady) {
      const auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(
          kPhases[phase] - (Clock::now() - start));
      QTimer::singleShot(std::max(delay, std::chrono::milliseconds{0}), Qt::PreciseTimer, qApp,
                         announce);
      stage = Stage::kScheduled;
      return;
    }
    if (stage != Stage::kPlugged) return;
    const int sinceNotice = ticks - ticksAtNotice;
    if (sinceNotice == 1) secondsToNextTick.push_back(Seconds(start - notice));
    if (board->reads == 0 && sinceNotice < kGiveUpAfterTicks) return;
    if (board->reads > 0) {
      ticksToReport.push_back(sinceNotice);
      secondsToReport.push_back(Seconds(start - notice));
    } else {
      ticksToReport.push_back(kGiveUpAfterTicks + 1);  // never, as far as the table goes
    }
    window.bus->Unplug(board);
    window.Controller().Refresh();
    board.reset();
    stage = Stage::kReady;
    if (++phase == kPhases.size()) QCoreApplication::quit();
  });
  const GiveUp giveUp(TForm1::kTimer1Interval *
                      (static_cast<int>(kPhases.size()) * (kGiveUpAfterTicks + 1) + 3));
  QApplication::exec();
  if (giveUp.TimedOut() || ticksToReport.size() != kPhases.size()) {
    std::cerr << "tick_bench: " << ticksToReport.size() << " of " << kPhases.size()
              << " hot-plugs finished\n";
    return 1;
  }

  const Spread spread = SpreadOf(ticksToReport);
  const auto count = [](double value) { return std::to_string(static_cast<int>(value)); };
  std::cerr << "first report after the notice: "
            << (secondsToReport.empty() ? "never" : DurationSpread(SpreadOf(secondsToReport)))
            << "; next tick after the notice: " << DurationSpread(SpreadOf(secondsToNextTick))
            << '\n';
  PrintRow({.id = "7",
            .what = "hot-plug: ticks from Refresh() notice to first report, " +
                    std::to_string(kPhases.size()) + " phases",
            .ours = count(spread.median) + " (" + count(spread.min) + "–" + count(spread.max) +
                    ") ticks",
            .reference = "1 tick: the next one after the notice",
            .ratio = Times(spread.max),
            .target = "first tick after the notice",
            .met = spread.max == 1});
  return 0;
}

}  // namespace

}  // namespace volmira::bench

int main(int argc, char* argv[]) {
  using namespace volmira::bench;
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  try {
    if (mode == "ticks") return TickTiming();
    if (mode == "stall") return Stall();
    if (mode == "hotplug") return HotPlug();
  } catch (const std::exception& error) {
    std::cerr << "tick_bench: " << error.what() << '\n';
    return 1;
  }
  std::cerr << "usage: tick_bench ticks|stall|hotplug\n";
  return 2;
}
