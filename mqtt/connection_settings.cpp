#include "mqtt/connection_settings.h"

#include <mosquitto.h>

namespace volmira::mqtt {

namespace {

// OpenSSL's own prompt would read the terminal from the publisher's thread;
// the key was checked for a pass phrase already, this keeps any other from
// asking.
int RefusePassPhrase(char* /*buffer*/, int /*size*/, int /*writing*/, void* /*userdata*/) {
  return -1;
}

// libmosquitto wants a CA file or folder with a client certificate even when
// the system's CAs are used: Debian's.
constexpr const char* kSystemCaPath = "/usr/lib/ssl/certs";

}  // namespace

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
    if (options.caFile.empty()) rc = mosquitto_int_option(client, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
    if (rc == MOSQ_ERR_SUCCESS && (!options.caFile.empty() || !options.certFile.empty())) {
      rc = mosquitto_tls_set(client, orNull(options.caFile),
                             options.caFile.empty() ? kSystemCaPath : nullptr,
                             orNull(options.certFile), orNull(options.keyFile), RefusePassPhrase);
    }
    if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_tls_opts_set(client, 1, nullptr, nullptr);
  }
  if (rc == MOSQ_ERR_SUCCESS) return {};
  return std::string("libmosquitto did not take the connection settings: ") +
         mosquitto_strerror(rc);
}

}  // namespace volmira::mqtt
