#include "mqtt/publish_errors.h"

#include <gtest/gtest.h>
#include <mosquitto.h>

#include <optional>
#include <string>
#include <vector>

namespace volmira::mqtt {
namespace {

// One publisher's failures in a row, and what each says.
TEST(PublishErrors, AboutTheMessageAreToldOncePerKindAndAboutTheConnectionNever) {
  struct Step {
    int result;
    const char* topic;
    std::optional<std::string> told;
  };
  const std::string dropped = "; others that fail so are dropped without a word";
  const std::vector<Step> steps{
      {MOSQ_ERR_SUCCESS, "v/b/state", std::nullopt},
      {MOSQ_ERR_NO_CONN, "v/b/state", std::nullopt},
      {MOSQ_ERR_CONN_LOST, "v/b/state", std::nullopt},
      {MOSQ_ERR_ERRNO, "v/b/state", std::nullopt},
      {MOSQ_ERR_PROTOCOL, "v/b/state", std::nullopt},
      {MOSQ_ERR_PAYLOAD_SIZE, "v/b/state",
       "a message on v/b/state was not sent: Payload too large" + dropped},
      {MOSQ_ERR_PAYLOAD_SIZE, "v/b/state", std::nullopt},
      {MOSQ_ERR_PAYLOAD_SIZE, "v/b/out1", std::nullopt},
      {MOSQ_ERR_MALFORMED_UTF8, "v/b/out1",
       "a message on v/b/out1 was not sent: Malformed UTF-8" + dropped},
      {MOSQ_ERR_QOS_NOT_SUPPORTED, "v/b/state",
       "a message on v/b/state was not sent: Requested QoS not supported on server" + dropped},
      {MOSQ_ERR_OVERSIZE_PACKET, "v/b/state",
       "a message on v/b/state was not sent: Packet larger than supported by the server" + dropped},
      {MOSQ_ERR_OVERSIZE_PACKET, "v/b/state", std::nullopt},
      {MOSQ_ERR_NOMEM, "v/b/state", "a message on v/b/state was not sent: Out of memory" + dropped},
  };
  PublishErrors errors;
  for (const Step& step : steps) {
    EXPECT_EQ(errors.Tell(step.result, step.topic), step.told) << step.result << " " << step.topic;
  }
}

}  // namespace
}  // namespace volmira::mqtt
