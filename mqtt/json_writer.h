#pragma once

// A small JSON writer: enough for the flat objects sent to the broker, with
// the escaping done in one place. Numbers are taken as the text to write, so
// that a value read from the CSV goes out exactly as the file has it.

#include <cstdint>
#include <string>
#include <string_view>

namespace volmira::mqtt {

// `text` as a JSON string, quotes included. Control characters, quotes and
// backslashes are escaped; bytes that are not valid UTF-8 become U+FFFD, so
// that whatever text the system hands us the result stays valid JSON.
std::string JsonString(std::string_view text);

// True when `token` is a number as JSON writes it ("-0.5", "12", "1e3").
bool IsJsonNumber(std::string_view token);

class JsonWriter {
 public:
  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  JsonWriter& Key(std::string_view key);
  JsonWriter& String(std::string_view value);
  // A token that is not a JSON number is written as a string instead, so
  // that the output stays valid whatever it is handed.
  JsonWriter& Number(std::string_view token);
  JsonWriter& Integer(std::int64_t value);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();

  const std::string& Text() const { return text_; }

 private:
  void BeforeValue();

  std::string text_;
  bool needComma_ = false;
};

}  // namespace volmira::mqtt
