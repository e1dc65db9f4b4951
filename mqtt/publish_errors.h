#pragma once

// What a failed mosquitto_publish() is worth saying. A lost connection is
// told by the reconnection logic, once per change; an error about the
// message itself (too large, not UTF-8, a QoS or size the broker does not
// take) would otherwise drop it without a word, and comes again with every
// message like it, so it is told once per kind.

#include <optional>
#include <set>
#include <string>

namespace volmira::mqtt {

// True for the results that mean the connection is gone or going:
// libmosquitto keeps a QoS 1 message then and sends it after reconnecting.
bool IsConnectionError(int result);

class PublishErrors {
 public:
  // The line to say for `result` of publishing on `topic`, in English; none
  // for success, a connection error, or a kind told before.
  std::optional<std::string> Tell(int result, const std::string& topic);

 private:
  std::set<int> told_;
};

}  // namespace volmira::mqtt
