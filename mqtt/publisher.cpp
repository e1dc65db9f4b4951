/*
 * Checks the options, then runs one session thread and passes data between it and the caller. The
 * two sides meet in PublisherShared: callers change it under its mutex and then write to an
 * eventfd to wake the thread, while results such as the first connection, received commands and
 * the reason for giving up come back through the same struct. Launch() starts the thread for both
 * ConnectFirst() and Start(), and Stop() joins it, after which it can be launched again.
 */
#include "mqtt/publisher.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

#include "mqtt/device_class.h"
#include "mqtt/device_name.h"
#include "mqtt/publisher_shared.h"
#include "mqtt/topic_prefix.h"

namespace volmira::mqtt {

namespace {

// An empty path means the option was not given. Opening the file here turns a wrong path into an
// error in the constructor, before any thread exists.
void RequireReadable(const std::string& path, const char* what) {
  if (path.empty()) return;
  if (!std::ifstream(path)) {
    throw PublisherConfigError(std::string(what) + " \"" + path +
                               "\" cannot be read: " + std::strerror(errno));
  }
}

// OpenSSL would ask for the pass phrase on the terminal, from the publisher's
// thread, with nobody there to answer: PKCS#8's "BEGIN ENCRYPTED PRIVATE
// KEY" and the older formats' "Proc-Type: 4,ENCRYPTED" header say so before
// anything is tried.
void RequireUnencryptedKey(const std::string& path) {
  if (path.empty()) return;
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) {
    const bool encryptedBlock =
        line.starts_with("-----BEGIN ") && line.find("ENCRYPTED") != std::string::npos;
    if (encryptedBlock || line.starts_with("Proc-Type: 4,ENCRYPTED")) {
      throw PublisherConfigError("the key is encrypted: \"" + path +
                                 "\"; a recorder has nobody to type its pass phrase, so give a "
                                 "key without one (openssl pkey -in KEY -out PLAIN-KEY)");
    }
  }
}

// Home Assistant refuses a value sensor whose device class does not take
// its unit, and says so only in its own log: said here, where the recorder's
// user sees it, as the publisher is set up.
void TellDeviceClassProblems(const SessionConfig& config) {
  // Needs a setup, discovery and somewhere to report; a warning does not stop the publisher.
  // Inputs are named from 1, so index 0 is told as "in1".
  const std::shared_ptr<const setup::Setup>& setup = config.options.setup;
  if (!setup || !config.options.discovery || !config.problems) return;
  for (std::size_t input = 0; input < setup->inputs.size(); ++input) {
    const setup::InputSetup& each = setup->inputs[input];
    if (const auto warning = DeviceClassWarning(each.deviceClass, each.unit)) {
      const std::string file = setup->path.empty() ? std::string() : setup->path + ": ";
      config.problems("MQTT: " + file + "in" + std::to_string(input + 1) + ": " + *warning);
    }
  }
}

}  // namespace

// Throws at the first problem found, and leaves the files for last, after the checks that need
// nothing but the options. Takes the options by value because it adjusts the retry delay before
// handing them on.
SessionConfig CheckedConfig(PublisherOptions options, ProblemCallback problems) {
  auto parsed = ParseBrokerUrl(options.url);
  if (const auto* message = std::get_if<std::string>(&parsed)) {
    throw PublisherConfigError(*message);
  }
  const BrokerUrl broker = std::get<BrokerUrl>(parsed);
  if (const std::string problem = DeviceNameProblem(options.name); !problem.empty()) {
    throw PublisherConfigError(problem);
  }
  for (const std::string* prefix : {&options.topicPrefix, &options.discoveryPrefix}) {
    if (const std::string problem = TopicPrefixProblem(*prefix); !problem.empty()) {
      throw PublisherConfigError("the topic prefix \"" + *prefix + "\" " + problem);
    }
  }
  if (options.qos != 0 && options.qos != 1) {
    throw PublisherConfigError("qos must be 0 or 1, not " + std::to_string(options.qos));
  }
  if (options.queueSize == 0) throw PublisherConfigError("the queue size must be at least 1");
  // True when exactly one of the two is given; both or neither pass.
  if (options.certFile.empty() != options.keyFile.empty()) {
    throw PublisherConfigError("a client certificate needs both its certificate and key file");
  }
  const bool tlsFiles =
      !options.caFile.empty() || !options.certFile.empty() || !options.keyFile.empty();
  if (tlsFiles && !broker.tls) {
    throw PublisherConfigError("TLS files were given for " + options.url +
                               "; use mqtts:// to connect with TLS");
  }
  if (options.password.size() > 0 && options.username.empty()) {
    throw PublisherConfigError("a password was given without a user name");
  }
  RequireReadable(options.caFile, "the CA file");
  RequireReadable(options.certFile, "the certificate file");
  RequireReadable(options.keyFile, "the key file");
  RequireUnencryptedKey(options.keyFile);
  // Keeps the longest delay at or above the first: a first of 10 s with a longest of 5 s gives 10
  // s for both.
  if (options.longestRetryDelay < options.firstRetryDelay) {
    options.longestRetryDelay = options.firstRetryDelay;
  }
  // Has to be built before the next line moves `options` away.
  TopicNames topics{options.topicPrefix, options.discoveryPrefix, options.name};
  return SessionConfig{std::move(options), broker, std::move(topics), std::move(problems)};
}

// Non-blocking, so that neither Wake() on the caller's thread nor ClearWake() can hang on the
// descriptor.
PublisherShared::PublisherShared(std::size_t queueSize, std::size_t alarmCount)
    : queue(queueSize), alarms(alarmCount), wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!wake_) throw std::system_error(errno, std::generic_category(), "eventfd");
}

void PublisherShared::Wake() const {
  const std::uint64_t one = 1;
  // Fails only when the counter is about to overflow: the thread is
  // woken already then.
  [[maybe_unused]] const auto written = write(wake_.Get(), &one, sizeof one);
}

// One read takes the whole counter back to 0, however many wakes came: three calls of Wake() are
// read as a single 3. A woken thread must therefore look at all the shared state, not count wakes.
// With the counter at 0 the read fails at once.
void PublisherShared::ClearWake() const {
  std::uint64_t count = 0;
  [[maybe_unused]] const auto read = ::read(wake_.Get(), &count, sizeof count);
}

class MqttPublisher::Impl {
 public:
  explicit Impl(SessionConfig sessionConfig)
      : config(std::move(sessionConfig)),
        shared(config.options.queueSize,
               config.options.setup ? config.options.setup->alarms.size() : 0) {}

  // Declared before `shared`, whose initializer reads the queue size and the number of alarms from
  // it; members are initialized in this order.
  const SessionConfig config;
  PublisherShared shared;
  std::thread thread;
};

MqttPublisher::MqttPublisher(PublisherOptions options, ProblemCallback problems)
    : impl_(std::make_unique<Impl>(CheckedConfig(std::move(options), std::move(problems)))) {
  TellDeviceClassProblems(impl_->config);
}

// The thread uses Impl through a plain pointer, so it has to be joined before impl_ is freed.
// Destroying a std::thread that is still joinable would also end the process.
MqttPublisher::~MqttPublisher() {
  Stop();
}

void MqttPublisher::Launch(bool firstAwaited) {
  // A thread that has returned by itself stays joinable until Stop() joins it, so launching again
  // before that does nothing.
  if (impl_->thread.joinable()) return;
  {
    // Reset before the thread exists: a `stop` left true by an earlier Stop() would otherwise meet
    // the new session.
    const std::lock_guard lock(impl_->shared.mutex);
    impl_->shared.stop = false;
    impl_->shared.first = FirstConnection::kWaiting;
  }
  impl_->thread = std::thread(
      [impl = impl_.get(), firstAwaited] { RunSession(impl->config, impl->shared, firstAwaited); });
}

std::optional<FirstFailure> MqttPublisher::ConnectFirst(std::chrono::milliseconds timeout) {
  Launch(true);
  std::unique_lock lock(impl_->shared.mutex);
  // The predicate is tested before waiting and after each wake, so a result that arrives before
  // this call, or a spurious wake, is handled correctly.
  const bool decided = impl_->shared.firstChanged.wait_for(
      lock, timeout, [&] { return impl_->shared.first != FirstConnection::kWaiting; });
  if (decided && impl_->shared.first == FirstConnection::kConnected) return std::nullopt;
  // Still under the lock, so the thread cannot settle the first connection between the timeout and
  // this change.
  if (!decided) {
    // The attempt goes on; whatever it meets now is no longer the first.
    impl_->shared.first = FirstConnection::kFailed;
    return FirstFailure{"no answer from the broker at " + impl_->config.broker.host + ":" +
                            std::to_string(impl_->config.broker.port) + " within " +
                            std::to_string(timeout.count()) + " ms",
                        true};
  }
  FirstFailure failure{impl_->shared.firstError, !impl_->shared.firstLasting};
  // Stop() locks the same mutex, so it must be free before that call.
  lock.unlock();
  if (!failure.retrying) Stop();
  return failure;
}

void MqttPublisher::Start() {
  Launch(false);
}

void MqttPublisher::Stop() {
  if (!impl_->thread.joinable()) return;
  {
    const std::lock_guard lock(impl_->shared.mutex);
    impl_->shared.stop = true;
  }
  // Wakes the thread after `stop` is set, so that it finds the flag when it looks; the join then
  // waits for the session to finish.
  impl_->shared.Wake();
  impl_->thread.join();
}

void MqttPublisher::Publish(const CsvRow& row) {
  {
    const std::lock_guard lock(impl_->shared.mutex);
    // Publishing ended for good: the rows would only pile up as "dropped".
    if (!impl_->shared.gaveUp.empty()) return;
    impl_->shared.queue.Push(row);
  }
  // Called with the mutex released, so that the woken thread need not wait for this one to let go
  // of it.
  impl_->shared.Wake();
}

void MqttPublisher::PublishAlarm(std::size_t alarm, bool raised) {
  {
    const std::lock_guard lock(impl_->shared.mutex);
    impl_->shared.alarms.Set(alarm, raised);
  }
  impl_->shared.Wake();
}

std::uint64_t MqttPublisher::DroppedTotal() const {
  const std::lock_guard lock(impl_->shared.mutex);
  return impl_->shared.queue.DroppedTotal();
}

// Adds the three under one lock, so that they belong to the same moment.
std::size_t MqttPublisher::Pending() const {
  const std::lock_guard lock(impl_->shared.mutex);
  return impl_->shared.queue.Size() + impl_->shared.alarms.Waiting() + impl_->shared.unacknowledged;
}

bool MqttPublisher::Connected() const {
  const std::lock_guard lock(impl_->shared.mutex);
  return impl_->shared.connected;
}

std::optional<std::string> MqttPublisher::GaveUp() const {
  const std::lock_guard lock(impl_->shared.mutex);
  if (impl_->shared.gaveUp.empty()) return std::nullopt;
  return impl_->shared.gaveUp;
}

// Received() stores each command under its output's index, so ON then OFF for one output between
// two calls leaves just the OFF. Taking them empties the set, and an output without a new command
// does not repeat its old one.
std::optional<OutputCommands> MqttPublisher::TakeOutputChanges() {
  const std::lock_guard lock(impl_->shared.mutex);
  if (!impl_->shared.haveCommands) return std::nullopt;
  impl_->shared.haveCommands = false;
  return std::exchange(impl_->shared.commands, OutputCommands{});
}

// Holds one value, not a queue: of two calls made before HandOver() looks, the second alone is
// published.
void MqttPublisher::OutputsApplied(OutputBits outputs) {
  {
    const std::lock_guard lock(impl_->shared.mutex);
    impl_->shared.outputs = outputs;
    impl_->shared.outputsChanged = true;
  }
  impl_->shared.Wake();
}

}  // namespace volmira::mqtt
