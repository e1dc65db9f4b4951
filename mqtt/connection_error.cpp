#include "mqtt/connection_error.h"

#include <mosquitto.h>
#include <netdb.h>

#include <cerrno>
#include <cstring>

namespace volmira::mqtt {

std::string ConnectionErrorText(const ConnectionFailure& failure, const BrokerUrl& broker,
                                const std::string& caFile) {
  const bool ipv6 = broker.host.find(':') != std::string::npos;
  std::string where;
  if (ipv6) where += '[';
  where += broker.host;
  if (ipv6) where += ']';
  where += ':';
  where += std::to_string(broker.port);
  if (failure.connackCode > 0) {
    return "the broker at " + where +
           " refused the login: " + mosquitto_connack_string(failure.connackCode);
  }
  const bool tls =
      failure.result == MOSQ_ERR_TLS || (!failure.tlsLog.empty() && failure.result != MOSQ_ERR_EAI);
  // With TLS 1.3 a broker refuses a client certificate only after the
  // handshake seemed done: libmosquitto then reports the alert as a protocol
  // error, a lost connection or EPROTO, and may log OpenSSL's words only
  // later.
  const bool endedByTls =
      broker.tls && failure.connecting &&
      (failure.result == MOSQ_ERR_PROTOCOL || failure.result == MOSQ_ERR_CONN_LOST ||
       failure.result == MOSQ_ERR_NO_CONN ||
       (failure.result == MOSQ_ERR_ERRNO && failure.systemError == EPROTO));
  if (endedByTls && failure.tlsLog.empty()) {
    return "the TLS handshake with the broker at " + where +
           " failed: the broker ended the connection before accepting it (does it want a client "
           "certificate, or refuse the one given?)";
  }
  if (tls) {
    if (failure.tlsLog.find("certificate verify failed") != std::string::npos) {
      return "the broker's TLS certificate at " + where + " did not verify against " +
             (caFile.empty() ? std::string("the system's CA certificates") : caFile) + " (" +
             failure.tlsLog + ")";
    }
    return "the TLS handshake with the broker at " + where + " failed" +
           (failure.tlsLog.empty() ? std::string() : " (" + failure.tlsLog + ")");
  }
  switch (failure.result) {
    case MOSQ_ERR_EAI: {
      std::string text = "cannot find the broker's host \"" + broker.host + "\"";
      // libmosquitto hands getaddrinfo()'s code on through errno.
      if (failure.systemError != 0) text += std::string(": ") + gai_strerror(failure.systemError);
      return text;
    }
    case MOSQ_ERR_ERRNO:
      if (failure.systemError == ECONNREFUSED) {
        return "the broker at " + where + " refused the connection (is it running there?)";
      }
      return "cannot connect to the broker at " + where + ": " + std::strerror(failure.systemError);
    case MOSQ_ERR_CONN_REFUSED:
      return "the broker at " + where + " refused the connection";
    case MOSQ_ERR_CONN_LOST:
    case MOSQ_ERR_NO_CONN:
      if (failure.connecting) {
        return "the broker at " + where +
               " closed the connection before accepting it (a TLS port needs mqtts://)";
      }
      return "the connection to the broker at " + where + " was lost";
    case MOSQ_ERR_KEEPALIVE:
      return "the broker at " + where + " stopped answering";
    default:
      return "cannot connect to the broker at " + where + ": " + mosquitto_strerror(failure.result);
  }
}

FailureKind ClassifyFailure(const ConnectionFailure& failure) {
  // MQTT 3.1.1's CONNACK codes 4 (bad user name or password) and 5 (not
  // authorised); 3, the server unavailable, passes.
  if (failure.connackCode == 4 || failure.connackCode == 5) return FailureKind::kLoginRefused;
  if (failure.result == MOSQ_ERR_EAI) {
    // libmosquitto hands getaddrinfo()'s code on through errno: only a name
    // the resolver says does not exist is lasting, not one it could not ask
    // about now (EAI_AGAIN, a network not up yet).
    return failure.systemError == EAI_NONAME ? FailureKind::kNoSuchHost : FailureKind::kPassing;
  }
  if (failure.tlsLog.find("certificate verify failed") != std::string::npos) {
    return FailureKind::kCertificateRefused;
  }
  return FailureKind::kPassing;
}

}  // namespace volmira::mqtt
