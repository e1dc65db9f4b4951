// Rows 5 to 7: the window's Timer1 under a running event loop, against a
// simulated board.
//   tick_bench ticks    period of Timer1 against 1000 ms (BENCH_TICKS intervals, 30 by default)
//   tick_bench stall    how long one tick blocks the loop when the board never answers a read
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
#include "tests/support/simulated_backend.h"

namespace volmira::bench {

namespace {

using Clock = std::chrono::steady_clock;
using test::SimulatedBackend;
using test::SimulatedBoard;
using test::SimulatedBus;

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

struct Window {
  std::shared_ptr<SimulatedBus> bus = std::make_shared<SimulatedBus>();
  std::unique_ptr<TForm1> form;
  QTimer* timer1 = nullptr;

  void Open() {
    form = std::make_unique<TForm1>(std::make_unique<SimulatedBackend>(bus));
    timer1 = form->findChild<QTimer*>(QStringLiteral("Timer1"));
    if (timer1 == nullptr) throw std::runtime_error("the window has no Timer1");
    form->show();
  }
};

// Gives up on a run that never finishes rather than hang bench/run.
void QuitAfter(std::chrono::milliseconds limit, bool& timedOut) {
  QTimer::singleShot(limit, qApp, [&timedOut] {
    timedOut = true;
    QCoreApplication::quit();
  });
}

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

  Window window;
  window.bus->Plug();  // answers at once, so every tick makes a full run
  std::vector<Clock::time_point> ours, bare;
  QTimer reference;
  reference.setTimerType(Qt::PreciseTimer);
  reference.setInterval(kPeriod);
  const auto quitWhenDone = [&] {
    if (ours.size() >= ticks && bare.size() >= ticks) QCoreApplication::quit();
  };
  window.Open();
  std::vector<double> durations;
  TickWatch ourWatch(*window.timer1, [&](Clock::time_point start, Clock::time_point end) {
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
  bool timedOut = false;
  QuitAfter(kPeriod * (intervals + 5), timedOut);
  QApplication::exec();
  if (timedOut || ours.size() < ticks || bare.size() < ticks) {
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

int Stall() {
  constexpr std::chrono::milliseconds kSlack{5};
  const int stalledTicks = EnvCount("BENCH_STALL_TICKS", 5);

  Window window;
  const auto board = window.bus->Plug();
  board->readStalls = true;

  // What the stand-in's stalled read takes on its own on this machine.
  std::vector<double> bareStalls;
  {
    SimulatedBackend backend(window.bus);
    ReportBuffer buffer{};
    for (int i = 0; i < 3; ++i) {
      const auto connection = backend.Open(board->info.path);
      const auto start = Clock::now();
      connection->Read(buffer, static_cast<int>(kReadTimeout.count()));
      bareStalls.push_back(Seconds(Clock::now() - start));
    }
  }

  std::vector<double> blocked;
  window.Open();
  TickWatch watch(*window.timer1, [&](Clock::time_point start, Clock::time_point end) {
    blocked.push_back(Seconds(end - start));
    if (std::ssize(blocked) >= stalledTicks) QCoreApplication::quit();
  });
  bool timedOut = false;
  QuitAfter(TForm1::kTimer1Interval * (stalledTicks + 5), timedOut);
  QApplication::exec();
  if (timedOut || blocked.empty()) {
    std::cerr << "tick_bench: no stalled tick finished\n";
    return 1;
  }
  if (board->lastReadTimeoutMs != kReadTimeout.count()) {
    std::cerr << "tick_bench: the read was given " << board->lastReadTimeoutMs << " ms\n";
    return 1;
  }

  const Spread spread = SpreadOf(blocked);
  const double bound = Seconds(kReadTimeout);
  const double allowed = Seconds(kReadTimeout + kSlack);
  PrintRow({.id = "6",
            .what = "loop blocked per tick, board never answers (" +
                    std::to_string(blocked.size()) + " ticks)",
            .ours = DurationSpread(spread),
            .reference = Duration(bound) + " read bound; stalled read alone " +
                         DurationSpread(SpreadOf(bareStalls)),
            .ratio = Times(spread.max / bound),
            .target = "≤ " + Duration(allowed) + " (bound + " + Duration(Seconds(kSlack)) + ")",
            .met = spread.max <= allowed});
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
  window.Open();
  Stage stage = Stage::kReady;
  std::size_t phase = 0;
  int ticks = 0;
  int ticksAtNotice = 0;
  std::shared_ptr<SimulatedBoard> board;
  Clock::time_point notice;
  std::vector<double> ticksToReport, secondsToReport, secondsToNextTick;

  const auto announce = [&] {
    board = window.bus->Plug();
    window.form->DeviceController().Refresh();
    notice = Clock::now();
    ticksAtNotice = ticks;
    stage = Stage::kPlugged;
  };
  TickWatch watch(*window.timer1, [&](Clock::time_point start, Clock::time_point) {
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
    window.form->DeviceController().Refresh();
    board.reset();
    stage = Stage::kReady;
    if (++phase == kPhases.size()) QCoreApplication::quit();
  });
  bool timedOut = false;
  QuitAfter(
      TForm1::kTimer1Interval * (static_cast<int>(kPhases.size()) * (kGiveUpAfterTicks + 1) + 3),
      timedOut);
  QApplication::exec();
  if (timedOut || ticksToReport.size() != kPhases.size()) {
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
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");  // as the program itself does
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
