/*
 * Spoils one option at a time in an otherwise usable set and checks that constructing the
 * publisher throws PublisherConfigError with words that name the fault.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "mqtt/publisher.h"

namespace volmira::mqtt {
namespace {

TEST(PublisherOptions, WhatCannotWorkIsRefusedAtOnce) {
  struct Case {
    std::function<void(PublisherOptions&)> change;
    const char* saying;
  };
  const Case cases[] = {
      {[](PublisherOptions& o) { o.url = "tcp://broker"; }, "must start with mqtt://"},
      {[](PublisherOptions& o) { o.name = "lab 1"; }, "may only hold letters"},
      {[](PublisherOptions& o) { o.name = ""; }, "must not be empty"},
      {[](PublisherOptions& o) { o.topicPrefix = "a/#"; },
       "the topic prefix \"a/#\" holds + or #, MQTT's wildcards"},
      {[](PublisherOptions& o) { o.discoveryPrefix = ""; },
       "the topic prefix \"\" must not be empty"},
      {[](PublisherOptions& o) { o.qos = 2; }, "qos must be 0 or 1, not 2"},
      {[](PublisherOptions& o) { o.queueSize = 0; }, "queue size must be at least 1"},
      {[](PublisherOptions& o) { o.caFile = "/etc/hostname"; }, "use mqtts://"},
      {[](PublisherOptions& o) {
         o.url = "mqtts://broker";
         o.certFile = "/etc/hostname";
       },
       "needs both its certificate and key file"},
      {[](PublisherOptions& o) {
         o.url = "mqtts://broker";
         o.caFile = "/nonexistent/ca.crt";
       },
       "the CA file \"/nonexistent/ca.crt\" cannot be read"},
      {[](PublisherOptions& o) { o.password = "secret"; }, "a password was given without a user"},
  };
  for (const Case& c : cases) {
    // Built anew for each case, so that one case's change cannot cause the next one's error.
    PublisherOptions options;
    options.url = "mqtt://broker";
    options.name = "bench-2";
    c.change(options);
    try {
      // ConnectFirst() is not called: the constructor itself must throw, before any connection is
      // asked for. Another exception type would pass the catch and end the test with the remaining
      // cases unrun.
      MqttPublisher publisher(options);
      ADD_FAILURE() << "taken: " << c.saying;
    } catch (const PublisherConfigError& error) {
      EXPECT_NE(std::string(error.what()).find(c.saying), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace volmira::mqtt
