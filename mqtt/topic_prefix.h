#pragma once

// The prefixes this program's topics start with (--topic-prefix,
// --discovery-prefix): checked in one place, by the command line as it reads
// them and by the publisher as it is made, since a prefix the broker or
// libmosquitto will not take makes every publish fail.

#include <cstddef>
#include <string>
#include <string_view>

namespace volmira::mqtt {

inline constexpr std::size_t kLongestTopicPrefix = 200;  // bytes

// Empty when `prefix` can be used; otherwise why not, in English, to follow
// the prefix quoted: e.g. "holds + or #, MQTT's wildcards". One or more
// levels split by "/" (e.g. "site1/volmira"), each neither empty nor holding
// a wildcard, in UTF-8 without control characters or spaces, not starting
// with "$" (topics the broker keeps for itself, which "#" does not match).
std::string TopicPrefixProblem(std::string_view prefix);

}  // namespace volmira::mqtt
