#pragma once

// Why a connection to the broker failed, in words a user can act on, from
// what libmosquitto reports: its return code, errno, its last OpenSSL log
// line and the broker's CONNACK code.

#include <string>

#include "mqtt/broker_url.h"

namespace volmira::mqtt {

struct ConnectionFailure {
  int result = 0;           // a MOSQ_ERR_* code
  int systemError = 0;      // errno when result is MOSQ_ERR_ERRNO, the EAI code for MOSQ_ERR_EAI
  int connackCode = -1;     // the broker's refusal, when it answered with one
  std::string tlsLog;       // libmosquitto's last "OpenSSL Error" line
  bool connecting = false;  // no CONNACK yet on this connection
};

std::string ConnectionErrorText(const ConnectionFailure& failure, const BrokerUrl& broker,
                                const std::string& caFile);

// Whether trying again can help. A broker that is down, refuses the
// connection, does not answer or cannot be looked up for now comes back by
// itself; a refused login, a broker certificate that does not verify and a
// host name that does not exist wait for someone to change something.
enum class FailureKind { kPassing, kLoginRefused, kCertificateRefused, kNoSuchHost };

// From what the failing call itself said, never from a later look-up.
FailureKind ClassifyFailure(const ConnectionFailure& failure);

}  // namespace volmira::mqtt
