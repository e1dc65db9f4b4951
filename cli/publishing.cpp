#include "cli/publishing.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

#include "mqtt/device_name.h"

namespace volmira::cli {

namespace {

constexpr const char* kCredential = "mqtt-password";

// The first line, without its line break: an editor's final newline is not
// part of the password.
std::optional<std::string> FirstLine(const std::filesystem::path& path) {
  std::ifstream file(path);
  if (!file) return std::nullopt;
  std::string line;
  std::getline(file, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// A password others can read, or a file someone else can rewrite with one
// of their own, is no secret. Nothing to say when the file cannot be looked
// at: reading it says why.
std::optional<std::string> UnsafeFileProblem(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  if ((status.st_mode & S_IROTH) != 0) {
    std::array<char, 8> mode{};
    std::snprintf(mode.data(), mode.size(), "%04o", status.st_mode & 07777U);
    return std::string("is readable by others (mode ") + mode.data() + "); chmod o-r it";
  }
  if (status.st_uid != 0 && status.st_uid != ::geteuid()) {
    return "belongs to user " + std::to_string(status.st_uid) +
           ", neither the user running volmira-cli nor root";
  }
  return std::nullopt;
}

std::optional<std::string> Lookup(const VariableLookup& variable, const std::string& name) {
  return variable ? variable(name) : std::nullopt;
}

}  // namespace

std::string DeviceName(const MqttSettings& settings, const std::optional<std::string>& board,
                       const std::string& hostName, const UsbPortLookup& usbPortPath,
                       const std::string& setupName) {
  if (settings.name) return *settings.name;
  if (!setupName.empty()) return setupName;
  if (!board) return mqtt::DefaultDeviceName(hostName, std::nullopt);
  std::optional<std::string> port = usbPortPath ? usbPortPath(*board) : std::nullopt;
  return mqtt::DefaultDeviceName(hostName, port ? port : board);
}

std::string Password(const MqttSettings& settings, const VariableLookup& variable) {
  if (settings.username.empty()) return {};
  if (!settings.passwordFile.empty()) {
    if (const std::optional<std::string> problem = UnsafeFileProblem(settings.passwordFile)) {
      throw PublishingError("the password file " + settings.passwordFile + " " + *problem);
    }
    const std::optional<std::string> line = FirstLine(settings.passwordFile);
    if (!line) {
      throw PublishingError("cannot read the password file " + settings.passwordFile + ": " +
                            std::strerror(errno));
    }
    return *line;
  }
  if (std::optional<std::string> password = Lookup(variable, kPasswordVariable)) {
    return *std::move(password);
  }
  // The service's credential; empty when the unit's file for it is missing.
  if (const std::optional<std::string> directory = Lookup(variable, "CREDENTIALS_DIRECTORY")) {
    return FirstLine(std::filesystem::path(*directory) / kCredential).value_or(std::string());
  }
  return {};
}

mqtt::PublisherOptions BrokerOptions(const MqttSettings& settings, std::string name,
                                     const CliEnvironment& environment) {
  mqtt::PublisherOptions publisher;
  publisher.url = settings.url;
  publisher.name = std::move(name);
  publisher.topicPrefix = settings.topicPrefix;
  publisher.discoveryPrefix = settings.discoveryPrefix;
  publisher.discovery = settings.discovery;
  publisher.remoteOutputs = settings.remoteOutputs;
  publisher.qos = settings.qos;
  publisher.username = settings.username;
  publisher.password = Password(settings, environment.variable);
  if (!publisher.password.empty() && environment.holdingSecret) environment.holdingSecret();
  publisher.caFile = settings.caFile;
  publisher.certFile = settings.certFile;
  publisher.keyFile = settings.keyFile;
  return publisher;
}

RecordPublishing::RecordPublishing(mqtt::PublisherOptions options, Console& console)
    : url_(options.url),
      console_(console),
      remoteOutputs_(options.remoteOutputs),
      // The publisher's texts name MQTT themselves.
      publisher_(std::move(options),
                 [&console](const std::string& problem) { console.Say(problem); }) {}

void RecordPublishing::Connect(const OutputStates& outputs) {
  if (const std::optional<mqtt::FirstFailure> failure = publisher_.ConnectFirst()) {
    if (!failure->retrying) {
      throw PublishingError("cannot reach the MQTT broker at " + url_ + ": " + failure->text);
    }
    // A machine that boots before its broker records all the same.
    console_.Say("MQTT: cannot reach the broker at " + url_ + " yet: " + failure->text +
                 "; publishing will start when it comes");
  }
  if (!remoteOutputs_) return;
  // Each field as the one bit it stands for, so that switching one output
  // leaves the others as the board has them whatever the fields held
  // ("3" in field 1 sets out1 and out2).
  fields_ = OutputBits::OfByte(BuildOutputByte(outputs));
  // Nothing is said yet: the outputs are what a board took, after a run.
}

// Only changes: the publisher sends all four states, retained, each time,
// and says them again by itself after a reconnection.
void RecordPublishing::Applied(OutputBits outputs) {
  if (applied_ == outputs) return;
  applied_ = outputs;
  publisher_.OutputsApplied(outputs);
}

std::optional<OutputStates> RecordPublishing::BeforeRun() {
  if (!remoteOutputs_) return std::nullopt;
  const std::optional<mqtt::OutputCommands> changes = publisher_.TakeOutputChanges();
  if (!changes) return std::nullopt;
  for (std::size_t i = 0; i < changes->size(); ++i) {
    if ((*changes)[i]) fields_ = fields_.With(i, *(*changes)[i]);
  }
  return fields_.Texts();
}

void RecordPublishing::Switched(const std::array<std::optional<bool>, 4>& outputs) {
  if (!remoteOutputs_) return;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    if (outputs[i]) fields_ = fields_.With(i, *outputs[i]);
  }
}

void RecordPublishing::AfterRun(const RunResult& run) {
  if (remoteOutputs_ && run.outputs) Applied(OutputBits::OfByte(*run.outputs));
}

void RecordPublishing::Publish(std::span<const CsvRow> rows) {
  for (const CsvRow& row : rows) publisher_.Publish(row);
}

std::unique_ptr<RecordPublishing> StartPublishing(const CliOptions& options,
                                                  const CliEnvironment& environment,
                                                  Console& console,
                                                  std::shared_ptr<const setup::Setup> setup) {
  if (!options.mqtt) return nullptr;
  const MqttSettings& settings = *options.mqtt;
  mqtt::PublisherOptions publisher =
      BrokerOptions(settings,
                    DeviceName(settings, options.board, mqtt::LocalHostName(),
                               environment.usbPortPath, setup ? setup->name : std::string()),
                    environment);
  publisher.setup = std::move(setup);
  std::unique_ptr<RecordPublishing> publishing;
  try {
    publishing = std::make_unique<RecordPublishing>(std::move(publisher), console);
  } catch (const mqtt::PublisherConfigError& error) {
    throw PublishingError(error.what());
  }
  publishing->Connect(options.outputs);
  return publishing;
}

}  // namespace volmira::cli
