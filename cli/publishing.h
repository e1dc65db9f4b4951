#pragma once

// `record --mqtt`: the publisher as the command line sets it up, its first
// connection, the outputs the broker asks for, and the rows the file took.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/environment.h"
#include "cli/mqtt_options.h"
#include "exchange/report.h"
#include "exchange/run_result.h"
#include "mqtt/publisher.h"
#include "recording/csv_format.h"

namespace volmira::cli {

// Publishing cannot start: a file that cannot be read, a broker that cannot
// be reached. what() is the line to say.
class PublishingError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The name the board goes by on the broker: --name, else the setup's name
// (`setupName`, empty: none), else the host's name and, with --board, the
// board's USB port; the --board text itself when that board is not attached
// now.
std::string DeviceName(const MqttSettings& settings, const std::optional<std::string>& board,
                       const std::string& hostName, const UsbPortLookup& usbPortPath,
                       const std::string& setupName = {});

// Where a password may wait for the program, for `record --mqtt --username`.
inline constexpr const char* kPasswordVariable = "VOLMIRA_MQTT_PASSWORD";

// The password for --username: the first line of --password-file, else
// $VOLMIRA_MQTT_PASSWORD, else the service's credential "mqtt-password";
// empty when none has one. A password file others may read, or that belongs
// to another user than the one running the program or root, is refused.
// Throws PublishingError.
std::string Password(const MqttSettings& settings, const VariableLookup& variable);

// The options --mqtt and its companions give, for the board called `name`.
// Throws PublishingError (see Password).
mqtt::PublisherOptions BrokerOptions(const MqttSettings& settings, std::string name,
                                     const CliEnvironment& environment);

class RecordPublishing {
 public:
  // Throws mqtt::PublisherConfigError.
  RecordPublishing(mqtt::PublisherOptions options, Console& console);

  // Waits for the first connection; then, with remote outputs, keeps the
  // outputs the fields give (checked as the command line was read) for the
  // commands to change. A broker that is only away is said once and
  // publishing starts when it comes. Throws PublishingError for what trying
  // again cannot mend.
  void Connect(const OutputStates& outputs);
  // With remote outputs: the fields as the broker asked to change them since
  // the last run, "1" or "0" each, for this run and the next ones; none when
  // it asked nothing.
  std::optional<OutputStates> BeforeRun();
  // Outputs an alarm switched: the fields follow, so that a later command
  // switches its own output and leaves these as the alarm set them.
  void Switched(const std::array<std::optional<bool>, 4>& outputs);
  // A raise or clear, for the alarm's retained state; never dropped.
  void AlarmChanged(std::size_t alarm, bool raised) { publisher_.PublishAlarm(alarm, raised); }
  // With remote outputs: the outputs the board took, if it took any.
  void AfterRun(const RunResult& run);
  void Publish(std::span<const CsvRow> rows);
  std::uint64_t Dropped() const { return publisher_.DroppedTotal(); }
  // A refused login or a certificate that stopped verifying ended publishing
  // (said when it happened); the recording went on.
  bool GaveUp() const { return publisher_.GaveUp().has_value(); }
  // Says "offline" and lets the last states go out.
  void Stop() { publisher_.Stop(); }

 private:
  void Applied(OutputBits outputs);

  std::string url_;
  Console& console_;
  bool remoteOutputs_;
  // The outputs the fields give, kept as bits so that a command switches one
  // of them without reading the fields again.
  OutputBits fields_;
  std::optional<OutputBits> applied_;  // as last told
  mqtt::MqttPublisher publisher_;
};

// None without --mqtt; otherwise connected. Throws PublishingError.
std::unique_ptr<RecordPublishing> StartPublishing(
    const CliOptions& options, const CliEnvironment& environment, Console& console,
    std::shared_ptr<const setup::Setup> setup = nullptr);

}  // namespace volmira::cli
