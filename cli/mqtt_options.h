#pragma once

// The options of `record` that send its rows to an MQTT broker as well. They
// are read with the rest of the command line, so that a typo is a usage
// error before the broker, the board or a file is touched. Passwords never
// come from here: a command line is visible to every user of the machine.

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <optional>
#include <string>
#include <vector>

namespace volmira::cli {

struct MqttSettings {
  std::string url{};                  // mqtt://HOST[:PORT] or mqtts://HOST[:PORT]
  std::optional<std::string> name{};  // none: made from the host's name and the board's port
  std::string topicPrefix = "volmira";
  std::string discoveryPrefix = "homeassistant";
  bool discovery = true;
  bool remoteOutputs = false;
  int qos = 1;
  std::string caFile{};
  std::string certFile{};
  std::string keyFile{};
  std::string username{};
  std::string passwordFile{};  // empty: $VOLMIRA_MQTT_PASSWORD or the service's credential

  friend bool operator==(const MqttSettings&, const MqttSettings&) = default;
};

class MqttCommandLine {
 public:
  MqttCommandLine();

  // Every option, in the order the help text shows them.
  const std::vector<QCommandLineOption>& Options() const { return options_; }

  // --qos, --no-discovery and --remote-outputs: how a recording publishes,
  // meaningless to `mqtt forget`.
  bool RecordOnly(const QCommandLineOption& option) const;

  // After the parser has read the arguments: none without --mqtt. Throws
  // std::invalid_argument with the one-line usage error.
  std::optional<MqttSettings> Read(const QCommandLineParser& parser) const;

 private:
  const QCommandLineOption& Option(std::size_t index) const { return options_[index]; }

  std::vector<QCommandLineOption> options_;
};

}  // namespace volmira::cli
