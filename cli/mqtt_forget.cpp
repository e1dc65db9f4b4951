/*
 * Clears a board's retained topics by building the same broker options a recording uses, running
 * the sweep with them, and turning its result into output and an exit status.
 */
#include "cli/mqtt_forget.h"

#include <exception>
#include <ostream>
#include <string>

#include "cli/commands.h"
#include "cli/publishing.h"

namespace volmira::cli {

int ForgetOnBroker(const CliOptions& options, const CliEnvironment& environment,
                   const mqtt::SweepTimes& times) {
  // The command line saw to both.
  const MqttSettings& settings = *options.mqtt;
  const std::string& name = *settings.name;
  mqtt::SweepResult result;
  try {
    result = mqtt::ForgetRetained(BrokerOptions(settings, name, environment), times);
  } catch (const std::exception& error) {
    // A password file that cannot be read, a TLS file missing.
    *environment.err << "volmira-cli: mqtt forget: " << error.what() << '\n';
    return kExitFailed;
  }
  // Printed before the error is looked at, so that a sweep that stopped partway still lists the
  // topics it did clear.
  for (const std::string& topic : result.cleared) *environment.out << topic << '\n';
  *environment.out << std::flush;
  if (!result.error.empty()) {
    *environment.err << "volmira-cli: mqtt forget: " << result.error << '\n';
    return kExitFailed;
  }
  // Finding nothing is worth a line on standard error but is no failure: a repeat that has nothing
  // left to clear still exits with kExitDone.
  if (result.cleared.empty()) {
    *environment.err << "volmira-cli: mqtt forget: the broker at " << settings.url
                     << " holds nothing retained for " << name << '\n';
  }
  return kExitDone;
}

}  // namespace volmira::cli
