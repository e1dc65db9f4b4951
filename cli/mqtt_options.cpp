/*
 * Declares the broker options for the Qt parser and turns what it parsed into one checked
 * MqttSettings. The constructor fills a table that the rest looks up by position, so the parser
 * must have been given these options and have read the arguments before Read is called. Read stops
 * at the first problem by throwing its text. Its later checks compare options with each other and
 * with the parsed URL, and rely on the earlier ones having passed.
 */
#include "cli/mqtt_options.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <variant>

#include "mqtt/broker_url.h"
#include "mqtt/device_name.h"
#include "mqtt/topic_prefix.h"

namespace volmira::cli {

namespace {

// Positions in options_, so the order here must be that of the constructor's list: kQos is 3, and
// the fourth entry there is "qos". An entry added or moved in one place only makes the lookups
// after it read the wrong option.
enum Index : std::size_t {
  kMqtt,
  kName,
  kTopicPrefix,
  kQos,
  kNoDiscovery,
  kDiscoveryPrefix,
  kRemoteOutputs,
  kCaFile,
  kCert,
  kKey,
  kUsername,
  kPasswordFile,
  kAllowInsecure,
};

constexpr std::array kRecordOnly{kQos, kNoDiscovery, kRemoteOutputs};

QCommandLineOption WithValue(const char* name, const char* help, const char* value) {
  return QCommandLineOption(QString::fromLatin1(name), QString::fromUtf8(help),
                            QString::fromLatin1(value));
}

QCommandLineOption Flag(const char* name, const char* help) {
  return QCommandLineOption(QString::fromLatin1(name), QString::fromUtf8(help));
}

std::string Text(const QString& text) {
  return text.toStdString();
}

// Hands the text back unchanged when TopicPrefixProblem returns an empty string, otherwise throws
// with the option and the text quoted in front of the problem.
std::string CheckedPrefix(const char* option, const std::string& text) {
  if (const std::string problem = mqtt::TopicPrefixProblem(text); !problem.empty()) {
    throw std::invalid_argument(std::string("--") + option + ": '" + text + "' " + problem);
  }
  return text;
}

}  // namespace

MqttCommandLine::MqttCommandLine()
    : options_{
          WithValue("mqtt",
                    "record: also send each row to the MQTT broker at URL, mqtt://HOST[:PORT] "
                    "or mqtts://HOST[:PORT] (TLS); without -o, to the broker only.",
                    "URL"),
          WithValue("name",
                    "record, --mqtt: the board's name in topics, letters, digits, - and _ "
                    "(default: the host's name, and with --board the board's USB port).",
                    "NAME"),
          WithValue(
              "topic-prefix",
              "record, --mqtt: the topics' first levels, PREFIX/NAME/state, e.g. site1/volmira "
              "(default volmira).",
              "PREFIX"),
          WithValue("qos", "record, --mqtt: 0 or 1 (default 1).", "N"),
          Flag("no-discovery", "record, --mqtt: no Home Assistant discovery messages."),
          WithValue("discovery-prefix",
                    "record, --mqtt: where Home Assistant looks for them (default "
                    "homeassistant).",
                    "PREFIX"),
          Flag("remote-outputs",
               "record, --mqtt: take ON or OFF on PREFIX/NAME/out1/set .. out4/set for "
               "the outputs of the next runs."),
          WithValue("ca-file",
                    "record, mqtts: the CA to verify the broker by (default: the "
                    "system's).",
                    "FILE"),
          WithValue("cert", "record, mqtts: a client certificate, with --key.", "FILE"),
          WithValue("key", "record, mqtts: the client certificate's key, with --cert.", "FILE"),
          WithValue("username",
                    "record, --mqtt: log in as USER; the password comes from --password-file "
                    "or $VOLMIRA_MQTT_PASSWORD, never from the command line.",
                    "USER"),
          WithValue("password-file",
                    "record, --mqtt: the login's password, the first line of FILE.", "FILE"),
          Flag("allow-insecure",
               "record, --mqtt: allow a login over plain mqtt:// to another machine, "
               "unencrypted."),
      } {}

// Matches by names because Qt's option type has no equality operator; a copy of an option
// therefore matches as well.
bool MqttCommandLine::RecordOnly(const QCommandLineOption& option) const {
  return std::any_of(kRecordOnly.begin(), kRecordOnly.end(),
                     [&](Index index) { return Option(index).names() == option.names(); });
}

std::optional<MqttSettings> MqttCommandLine::Read(const QCommandLineParser& parser) const {
  if (!parser.isSet(Option(kMqtt))) {
    // A companion option alone is an error rather than ignored: "--qos 0" without a URL gives
    // "--qos needs --mqtt URL".
    for (const QCommandLineOption& option : options_) {
      if (parser.isSet(option)) {
        throw std::invalid_argument("--" + Text(option.names().constLast()) + " needs --mqtt URL");
      }
    }
    return std::nullopt;
  }
  // None of the options declares a default, so one that was not given reads as an empty string.
  const auto value = [&](Index index) { return Text(parser.value(Option(index))); };
  MqttSettings settings;
  settings.url = value(kMqtt);
  // Either the text of a problem or the parsed URL. The settings keep the URL as typed; the parsed
  // form only serves the TLS and host checks below.
  const auto broker = mqtt::ParseBrokerUrl(settings.url);
  if (const auto* problem = std::get_if<std::string>(&broker)) {
    throw std::invalid_argument("--mqtt: " + *problem);
  }
  const mqtt::BrokerUrl& url = std::get<mqtt::BrokerUrl>(broker);
  if (parser.isSet(Option(kName))) {
    settings.name = value(kName);
    if (const std::string problem = mqtt::DeviceNameProblem(*settings.name); !problem.empty()) {
      throw std::invalid_argument("--name: " + problem);
    }
  }
  // Assigned only when given, since the empty value of an absent option would overwrite the
  // default "volmira".
  if (parser.isSet(Option(kTopicPrefix))) {
    settings.topicPrefix = CheckedPrefix("topic-prefix", value(kTopicPrefix));
  }
  if (parser.isSet(Option(kDiscoveryPrefix))) {
    settings.discoveryPrefix = CheckedPrefix("discovery-prefix", value(kDiscoveryPrefix));
  }
  if (parser.isSet(Option(kQos))) {
    const std::string qos = value(kQos);
    // Compared as text, so "01" and "2" are both refused and no number conversion can fail.
    if (qos != "0" && qos != "1") throw std::invalid_argument("--qos: '" + qos + "' is not 0 or 1");
    settings.qos = qos == "1" ? 1 : 0;
  }
  settings.discovery = !parser.isSet(Option(kNoDiscovery));
  settings.remoteOutputs = parser.isSet(Option(kRemoteOutputs));

  settings.caFile = value(kCaFile);
  settings.certFile = value(kCert);
  settings.keyFile = value(kKey);
  // From here on an empty string means "not given". Without this check, --password-file with an
  // empty value would quietly fall back to the other password sources.
  for (const Index index : {kCaFile, kCert, kKey, kUsername, kPasswordFile}) {
    if (parser.isSet(Option(index)) && value(index).empty()) {
      throw std::invalid_argument("--" + Text(Option(index).names().constLast()) + ": empty value");
    }
  }
  // Differs only when exactly one of the two is given; both or neither pass.
  if (settings.certFile.empty() != settings.keyFile.empty()) {
    throw std::invalid_argument("--cert and --key go together");
  }
  // The key needs no test of its own, as the pair check above leaves no key without a certificate.
  if (!url.tls && (!settings.caFile.empty() || !settings.certFile.empty())) {
    throw std::invalid_argument("--ca-file, --cert and --key need an mqtts:// URL");
  }
  settings.username = value(kUsername);
  settings.passwordFile = value(kPasswordFile);
  // A password is only ever sent with a user name, and only read for one.
  if (!settings.passwordFile.empty() && settings.username.empty()) {
    throw std::invalid_argument("--password-file needs --username");
  }
  if (!settings.username.empty() && !url.tls && !mqtt::IsLocalHost(url.host) &&
      !parser.isSet(Option(kAllowInsecure))) {
    throw std::invalid_argument("--username: the login would cross the network to " + url.host +
                                " unencrypted; use mqtts:// or add --allow-insecure");
  }
  return settings;
}

}  // namespace volmira::cli
