#pragma once

// Reads JSON back in tests, strictly (RFC 8259), keeping what a test wants
// to compare: members in their order, and numbers as the text they were
// written with.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace volmira::test {

struct JsonMember;

struct JsonValue {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  Kind kind = Kind::kNull;
  std::string text;  // a string decoded, a number's token, "true" or "false"
  std::vector<JsonValue> items;
  std::vector<JsonMember> members;

  // The member called `key`, or null when there is none.
  const JsonValue* Find(std::string_view key) const;
  std::vector<std::string> Keys() const;
};

struct JsonMember {
  std::string first;  // the name
  JsonValue second;
};

// Empty when `text` is not one valid JSON value (with nothing after it).
std::optional<JsonValue> ParseJson(std::string_view text);

}  // namespace volmira::test
