#pragma once

// How a client of ours reaches the broker: the protocol, the login and TLS,
// set the same way for the recorder and for `mqtt forget`.

#include <string>

#include "mqtt/broker_url.h"
#include "mqtt/publisher_options.h"

struct mosquitto;

namespace volmira::mqtt {

// Empty when libmosquitto took them all; otherwise why not, in English.
std::string ApplyConnectionSettings(mosquitto* client, const PublisherOptions& options,
                                    const BrokerUrl& broker);

}  // namespace volmira::mqtt
