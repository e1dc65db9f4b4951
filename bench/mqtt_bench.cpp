// Row 10: recording from the command line at a 10 ms interval with its rows
// published to a real mosquitto broker on loopback, the command line's way
// (each span of rows the file took goes to the publisher). 10a what
// publishing adds to a row (CPU time of the whole process, the publisher's
// thread included), set against a bare libmosquitto client sending the same
// state at the same pace; 10b how late runs start against their slots once
// the broker is gone, and whether any slot lost its run.
//
// Usage: mqtt_bench [SECONDS] (20 unless told)

#include <mosquitto.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/bench_report.h"
#include "bench/record_measures.h"
#include "bench/simulated_runs.h"
#include "cli/linux/system_record_clock.h"
#include "cli/record_loop.h"
#include "mqtt/publisher.h"
#include "mqtt/state_message.h"
#include "mqtt/topics.h"
#include "recording/csv_format.h"
#include "tests/support/mosquitto_broker.h"

namespace volmira::bench {

namespace {

using namespace std::chrono_literals;

constexpr auto kInterval = 10ms;
constexpr double kIntervalSeconds = 0.01;
constexpr double kCostTargetRatio = 1.3;
constexpr double kLatenessTargetSeconds = 0.002;
constexpr double kLatenessQuantile = 0.999;
// 10a takes twice the recording's length in all: each of the record loop with
// and without publishing and the bare client gets this share of it, the idle
// loop the rest. Short phases of each, taken in turn, spread the machine's
// noise over all of them alike.
constexpr double kRecordShare = 0.6;
constexpr double kIdleShare = 0.2;
constexpr double kPhaseSeconds = 1.5;
// Waits on the broker that a healthy loopback connection never comes near.
constexpr auto kConnectTimeout = 5s;
constexpr auto kAcknowledgeTimeout = 2s;

// Ends the process when the measurement outlives its budget, so that a
// broker or a network wait gone wrong cannot hold up the rest of the table.
// `last` runs first, to take the broker down with us: it is our child and
// would outlive a plain exit.
class Watchdog {
 public:
  Watchdog(std::chrono::duration<double> budget, std::function<void()> last)
      : thread_([this, budget, last = std::move(last)](const std::stop_token& stop) {
          std::unique_lock lock(mutex_);
          // Woken early only by the stop the destructor asks for.
          wake_.wait_for(lock, stop, budget, [] { return false; });
          if (stop.stop_requested()) return;
          std::cerr << "mqtt_bench: still running after " << Duration(budget.count())
                    << ", giving up\n";
          last();
          std::_Exit(3);
        }) {}
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::jthread thread_;
};

mqtt::PublisherOptions BenchPublisherOptions(const test::MosquittoBroker& broker) {
  mqtt::PublisherOptions options;
  options.url = broker.Url();
  options.name = "bench";
  return options;
}

void SayProblem(const std::string& problem) {
  std::cerr << "mqtt_bench: " << problem << '\n';
}

struct RecordPhase {
  double cpuSeconds = 0;
  std::int64_t rows = 0;
  std::int64_t slots = 0;
  std::int64_t onTime = 0;  // rows written that are not "late"
  std::vector<double> lateness;
};

// One recording as `volmira-cli record` makes it, to a file of its own, its
// rows handed to `publisher` when there is one. The CPU time counts the
// recording only: connecting and the last acknowledgements are the same
// once per recording whatever its length, and left out.
RecordPhase Record(SimulatedRuns& runs, cli::RecordClock& clock, const std::filesystem::path& path,
                   double seconds, mqtt::MqttPublisher* publisher) {
  cli::RecordSettings settings;
  settings.recorder.path = path;
  settings.recorder.interval = "10 ms";
  settings.recorder.board = "simulated";
  settings.interval = kInterval;
  settings.limit.duration =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
  RecordPhase phase;
  phase.slots = settings.limit.duration->count() / settings.interval.count() +
                (settings.limit.duration->count() % settings.interval.count() != 0);
  phase.lateness.reserve(static_cast<std::size_t>(phase.slots));
  const cli::SlotRun run = [&](Schedule::Clock::time_point slot) {
    phase.lateness.push_back(std::chrono::duration<double>(Schedule::Clock::now() - slot).count());
    return runs.Run();
  };
  const cli::RowsWritten rowsWritten = [&](std::span<const CsvRow> rows) {
    for (const CsvRow& row : rows) phase.onTime += row.status != "late";
    if (publisher != nullptr) {
      for (const CsvRow& row : rows) publisher->Publish(row);
    }
  };
  const double cpuStart = CpuSeconds();
  const cli::RecordProgress progress =
      cli::RecordOnSchedule(settings, clock, run, {}, {}, {}, rowsWritten);
  phase.cpuSeconds = CpuSeconds() - cpuStart;
  phase.rows = progress.rows;
  return phase;
}

// The reference of 10a: the least a program needs to send a state at QoS 1,
// libmosquitto's own thread doing the network, the caller only handing each
// message over.
class BareClient {
 public:
  explicit BareClient(const test::MosquittoBroker& broker) {
    mosquitto_lib_init();
    client_.reset(mosquitto_new("volmira_bench_reference", true, this));
    if (!client_) return;
    mosquitto_connect_callback_set(client_.get(), [](mosquitto*, void* self, int rc) {
      static_cast<BareClient*>(self)->Connected(rc);
    });
    mosquitto_publish_callback_set(client_.get(), [](mosquitto*, void* self, int) {
      static_cast<BareClient*>(self)->Acknowledged();
    });
    if (mosquitto_connect(client_.get(), "127.0.0.1", broker.Port(), 60) != MOSQ_ERR_SUCCESS) {
      return;
    }
    looping_ = mosquitto_loop_start(client_.get()) == MOSQ_ERR_SUCCESS;
  }
  BareClient(const BareClient&) = delete;
  BareClient& operator=(const BareClient&) = delete;
  ~BareClient() {
    if (looping_) {
      mosquitto_disconnect(client_.get());
      // Forced: a broker that stopped answering must not keep us here.
      mosquitto_loop_stop(client_.get(), true);
    }
    client_.reset();
    mosquitto_lib_cleanup();
  }

  bool WaitConnected() {
    std::unique_lock lock(mutex_);
    return looping_ && changed_.wait_for(lock, kConnectTimeout, [this] { return connected_; });
  }
  bool Publish(const std::string& topic, const std::string& payload) {
    {
      std::lock_guard lock(mutex_);
      ++sent_;
    }
    return mosquitto_publish(client_.get(), nullptr, topic.c_str(),
                             static_cast<int>(payload.size()), payload.data(), 1,
                             true) == MOSQ_ERR_SUCCESS;
  }
  void WaitAcknowledged() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kAcknowledgeTimeout, [this] { return acknowledged_ >= sent_; });
  }

 private:
  struct Destroy {
    void operator()(mosquitto* client) const { mosquitto_destroy(client); }
  };

  void Connected(int rc) {
    std::lock_guard lock(mutex_);
    connected_ = rc == 0;
    changed_.notify_all();
  }
  void Acknowledged() {
    std::lock_guard lock(mutex_);
    ++acknowledged_;
    changed_.notify_all();
  }

  std::unique_ptr<mosquitto, Destroy> client_;
  bool looping_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool connected_ = false;
  std::int64_t sent_ = 0;
  std::int64_t acknowledged_ = 0;
};

// The bare client sending `payload` once per 10 ms slot on the record loop's
// clock; the CPU time per message, its wait for the slot included.
std::optional<double> PublishBare(const test::MosquittoBroker& broker, cli::RecordClock& clock,
                                  const std::string& payload, double seconds) {
  BareClient client(broker);
  if (!client.WaitConnected()) return std::nullopt;
  const std::string topic = mqtt::TopicNames{.name = "bench_reference"}.State();
  const auto slots = std::max<std::int64_t>(1, std::llround(seconds / kIntervalSeconds));
  std::int64_t sent = 0;
  const auto start = clock.Now();
  const double cpuStart = CpuSeconds();
  for (std::int64_t slot = 1; slot <= slots; ++slot) {
    if (!clock.SleepUntil(start + slot * kInterval)) break;
    sent += client.Publish(topic, payload);
  }
  const double cpu = CpuSeconds() - cpuStart;
  client.WaitAcknowledged();
  if (sent == 0) return std::nullopt;
  return cpu / static_cast<double>(sent);
}

// A loop that only waits for each 10 ms slot: its CPU time per slot is taken
// off the bare client's, which waits for its slots the same way, so that
// both sides of 10a count the publishing alone (ours is a difference of two
// recordings that both wait for their slots).
double IdleSlots(cli::RecordClock& clock, double seconds) {
  const auto slots = std::max<std::int64_t>(1, std::llround(seconds / kIntervalSeconds));
  const auto start = clock.Now();
  const double cpuStart = CpuSeconds();
  for (std::int64_t slot = 1; slot <= slots; ++slot) {
    if (!clock.SleepUntil(start + slot * kInterval)) break;
  }
  return (CpuSeconds() - cpuStart) / static_cast<double>(slots);
}

// 10a's samples, one of each per round.
struct PublishCosts {
  std::vector<double> ours;       // per row, with publishing less without
  std::vector<double> reference;  // per message, less the idle loop's slot
  std::vector<double> unpublishedLateness;
};

PublishCosts MeasurePublishing(const test::MosquittoBroker& broker, SimulatedRuns& runs,
                               cli::RecordClock& clock, const std::filesystem::path& directory,
                               const std::string& payload, double seconds) {
  const auto rounds =
      std::max<std::int64_t>(1, std::llround(seconds * kRecordShare / kPhaseSeconds));
  const double phaseSeconds = seconds * kRecordShare / static_cast<double>(rounds);
  const double idleSeconds = seconds * kIdleShare / static_cast<double>(rounds);
  PublishCosts costs;
  for (std::int64_t round = 0; round < rounds; ++round) {
    std::optional<double> published;
    std::optional<double> unpublished;
    std::optional<double> bare;
    double idle = 0;
    // Each round in another order, so that none of them always follows the same one.
    for (std::int64_t step = 0; step < 4; ++step) {
      switch ((round + step) % 4) {
        case 0: {
          mqtt::MqttPublisher publisher(BenchPublisherOptions(broker), SayProblem);
          if (const auto failure = publisher.ConnectFirst()) {
            throw std::runtime_error("cannot reach the broker: " + failure->text);
          }
          const RecordPhase phase =
              Record(runs, clock, directory / ("published-" + std::to_string(round) + ".csv"),
                     phaseSeconds, &publisher);
          publisher.Stop();
          if (publisher.DroppedTotal() > 0) {
            std::cerr << "round " << round << ": " << publisher.DroppedTotal()
                      << " states dropped with the broker running\n";
          }
          if (phase.rows > 0) published = phase.cpuSeconds / static_cast<double>(phase.rows);
          break;
        }
        case 1: {
          RecordPhase phase =
              Record(runs, clock, directory / ("unpublished-" + std::to_string(round) + ".csv"),
                     phaseSeconds, nullptr);
          costs.unpublishedLateness.insert(costs.unpublishedLateness.end(), phase.lateness.begin(),
                                           phase.lateness.end());
          if (phase.rows > 0) unpublished = phase.cpuSeconds / static_cast<double>(phase.rows);
          break;
        }
        case 2:
          bare = PublishBare(broker, clock, payload, phaseSeconds);
          break;
        default:
          idle = IdleSlots(clock, idleSeconds);
          break;
      }
    }
    if (!published || !unpublished || !bare) {
      throw std::runtime_error("round " + std::to_string(round) + " gave no figure");
    }
    std::cerr << "round " << round << ": " << Duration(*published) << " per row published, "
              << Duration(*unpublished) << " not, " << Duration(*bare) << " per bare message, "
              << Duration(idle) << " per idle slot\n";
    costs.ours.push_back(*published - *unpublished);
    costs.reference.push_back(*bare - idle);
  }
  return costs;
}

}  // namespace

}  // namespace volmira::bench

int main(int argc, char** argv) {
  using namespace volmira;
  using namespace volmira::bench;
  const double seconds = argc > 1 ? std::stod(argv[1]) : 20.0;

  const TemporaryDirectory directory("mqtt_bench");
  if (directory.Path().empty()) {
    std::cerr << "mqtt_bench: cannot make a temporary directory\n";
    return 1;
  }
  try {
    test::MosquittoBroker broker;
    // 10a takes twice `seconds`, 10b once; the rest is connecting and
    // stopping, well under a second each.
    const Watchdog watchdog(std::chrono::duration<double>(seconds * 4 + 25),
                            [&broker] { broker.Kill(); });
    SimulatedRuns runs;
    cli::SystemRecordClock clock;

    // A typical row: a run that the board answered.
    const std::string payload = mqtt::StateJson(RowOfRun(runs.Run(), RecordingClock::Now()), 0);
    std::cerr << "state payload, " << payload.size() << " bytes: " << payload << '\n';

    const PublishCosts costs =
        MeasurePublishing(broker, runs, clock, directory.Path(), payload, seconds);
    const Spread ours = SpreadOf(costs.ours);
    const Spread reference = SpreadOf(costs.reference);
    PrintRow(
        {.id = "10a",
         .what = "record at 10 ms with --mqtt (QoS 1, loopback broker), host CPU added per row",
         .ours = DurationSpread(ours),
         .reference = DurationSpread(reference) +
                      " per message of a bare libmosquitto client at the same pace, its "
                      "wake-ups taken off",
         .ratio = reference.median > 0 ? Times(ours.median / reference.median) : "–",
         .target = "≤ " + Times(kCostTargetRatio) + " the bare client",
         .met = reference.median > 0 && ours.median <= reference.median * kCostTargetRatio});

    // 10b: the broker goes away once the publisher is connected and sending.
    mqtt::MqttPublisher publisher(BenchPublisherOptions(broker), SayProblem);
    if (const auto failure = publisher.ConnectFirst()) {
      throw std::runtime_error("cannot reach the broker: " + failure->text);
    }
    const CsvRow sent = RowOfRun(runs.Run(), RecordingClock::Now());
    for (int i = 0; i < 10; ++i) publisher.Publish(sent);
    broker.Kill();
    const RecordPhase phase =
        Record(runs, clock, directory.Path() / "broker-gone.csv", seconds, &publisher);
    publisher.Stop();
    if (phase.lateness.empty() || costs.unpublishedLateness.empty()) {
      std::cerr << "mqtt_bench: too short to measure\n";
      return 1;
    }
    const std::int64_t lost = phase.slots - phase.onTime;
    std::cerr << "broker gone: " << phase.rows << " rows of " << phase.slots << " slots, "
              << phase.onTime << " on time, " << publisher.DroppedTotal() << " states dropped\n";
    const Spread late = SpreadOf(phase.lateness);
    const double tail = Quantile(phase.lateness, kLatenessQuantile);
    PrintRow({.id = "10b",
              .what = "record at 10 ms with --mqtt, broker killed, run start after its slot over " +
                      Duration(seconds) + ": 99.9th percentile, worst; rows lost",
              .ours = Duration(tail) + " (worst " + Duration(late.max) + ", median " +
                      Duration(late.median) + "); " + std::to_string(lost) + " of " +
                      std::to_string(phase.slots) + " lost",
              .reference = Duration(Quantile(costs.unpublishedLateness, kLatenessQuantile)) +
                           " (worst " + Duration(SpreadOf(costs.unpublishedLateness).max) +
                           ") the same loop without --mqtt in 10a",
              .ratio = Percent(tail / kIntervalSeconds) + " of the interval",
              .target = "99.9th percentile ≤ " + Duration(kLatenessTargetSeconds) + ", 0 lost",
              .met = tail <= kLatenessTargetSeconds && lost == 0});
  } catch (const std::exception& error) {
    std::cerr << "mqtt_bench: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
