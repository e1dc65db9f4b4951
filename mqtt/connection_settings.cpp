#include "mqtt/connection_settings.h"

#include <mosquitto.h>

namespace volmira::mqtt {

std::string ApplyConnectionSettings(mosquitto* client, const PublisherOptions& options,
                                    const BrokerUrl& broker) {
  mosquitto_int_option(client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  int rc = MOSQ_ERR_SUCCESS;
  if (!options.username.empty()) {
    rc = mosquitto_username_pw_set(client, options.username.c_str(),
                                   options.password.empty() ? nullptr : options.password.c_str());
  }
  if (rc == MOSQ_ERR_SUCCESS && broker.tls) {
    const auto orNull = [](const std::string& path) {
      return path.empty() ? nullptr : path.c_str();
    };
    rc = mosquitto_tls_set(client, orNull(options.caFile),
                           options.caFile.empty() ? "/etc/ssl/certs" : nullptr,
                           orNull(options.certFile), orNull(options.keyFile), nullptr);
    if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_tls_opts_set(client, 1, nullptr, nullptr);
  }
  if (rc == MOSQ_ERR_SUCCESS) return {};
  return std::string("libmosquitto did not take the connection settings: ") +
         mosquitto_strerror(rc);
}

}  // namespace volmira::mqtt
