// The broker URL on any text: a URL taken names a host and a port that, put
// back into a URL, read the same; anything else is refused with words.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "mqtt/broker_url.h"

namespace {

// Aborts so that libFuzzer stops and keeps the input. The text is printed by its length, as it
// need not end in a null byte.
[[noreturn]] void Fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "%s for the text (%zu bytes): '%.*s'\n", what, text.size(),
               static_cast<int>(text.size()), text.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): libFuzzer's bytes
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = volmira::mqtt::ParseBrokerUrl(text);
  // A refusal is a valid outcome for any text, as long as it says something.
  if (const auto* refusal = std::get_if<std::string>(&parsed)) {
    if (refusal->empty()) Fail("refused without words", text);
    return 0;
  }
  const auto& url = std::get<volmira::mqtt::BrokerUrl>(parsed);
  if (url.host.empty()) Fail("no host", text);
  if (url.port == 0) Fail("port 0", text);
  if (url.tls != text.starts_with("mqtts://")) Fail("TLS not as the scheme says", text);
  for (const char c : url.host) {
    // Compared as unsigned, so that bytes from 0x80 up do not turn negative and pass for control
    // characters.
    if (c == '/' || c == '@' || c == '[' || c == ']' || static_cast<unsigned char>(c) <= ' ') {
      Fail("the host holds what no host name holds", text);
    }
  }
  const bool ipv6 = url.host.find(':') != std::string::npos;
  const std::string again = std::string(url.tls ? "mqtts://" : "mqtt://") +
                            (ipv6 ? "[" + url.host + "]" : url.host) + ":" +
                            std::to_string(url.port);
  const auto reparsed = volmira::mqtt::ParseBrokerUrl(again);
  const auto* same = std::get_if<volmira::mqtt::BrokerUrl>(&reparsed);
  // Compares the parsed values, not the texts, since the input may have been spelled differently.
  if (same == nullptr || !(*same == url)) Fail("the URL put back together reads otherwise", text);
  return 0;
}
