/*
 * Sorts the result codes of libmosquitto into lost connections and other failures, and words a
 * report for the first failure of each other code.
 */
#include "mqtt/publish_errors.h"

#include <mosquitto.h>

namespace volmira::mqtt {

bool IsConnectionError(int result) {
  return result == MOSQ_ERR_NO_CONN || result == MOSQ_ERR_CONN_LOST || result == MOSQ_ERR_ERRNO ||
         result == MOSQ_ERR_CONN_REFUSED || result == MOSQ_ERR_TLS ||
         result == MOSQ_ERR_KEEPALIVE || result == MOSQ_ERR_PROTOCOL;
}

std::optional<std::string> PublishErrors::Tell(int result, const std::string& topic) {
  if (result == MOSQ_ERR_SUCCESS || IsConnectionError(result)) return std::nullopt;
  // Keyed by the code alone: the same error on a second topic is silent too.
  if (!told_.insert(result).second) return std::nullopt;
  std::string reason = mosquitto_strerror(result);
  if (reason.ends_with('.')) reason.pop_back();  // some of libmosquitto's texts end with one
  return "a message on " + topic + " was not sent: " + reason +
         "; others that fail so are dropped without a word";
}

}  // namespace volmira::mqtt
