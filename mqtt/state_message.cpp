#include "mqtt/state_message.h"

#include <array>

#include "mqtt/json_writer.h"

namespace volmira::mqtt {

namespace {

enum class FieldKind { kString, kNumber };

struct Field {
  std::string_view name;
  FieldKind kind;
};

// In kCsvHeader's order; RowFieldTexts returns the texts in the same order.
constexpr std::array<Field, 9> kFields{{
    {"time_utc", FieldKind::kString},
    {"elapsed_s", FieldKind::kNumber},
    {"status", FieldKind::kString},
    {"outputs", FieldKind::kString},
    {"in1_raw", FieldKind::kNumber},
    {"in1_volts", FieldKind::kNumber},
    {"in2_raw", FieldKind::kNumber},
    {"in2_volts", FieldKind::kNumber},
    {"note", FieldKind::kString},
}};

}  // namespace

std::string StateJson(const CsvRow& row, std::uint64_t dropped, bool withValues) {
  const std::array<std::string, 9> texts = RowFieldTexts(row);
  JsonWriter json;
  json.BeginObject();
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    json.Key(kFields[i].name);
    if (texts[i].empty()) {
      json.Null();
    } else if (kFields[i].kind == FieldKind::kNumber) {
      json.Number(texts[i]);
    } else {
      json.String(texts[i]);
    }
  }
  if (withValues) {
    // Written by ValueText as the file's value columns are, so that the two
    // never disagree; a row without values (none was read) has nulls.
    for (std::size_t input = 0; input < 2; ++input) {
      json.Key(input == 0 ? "in1_value" : "in2_value");
      const std::optional<double> value =
          row.values ? (*row.values)[input] : std::optional<double>{};
      if (value) {
        json.Number(ValueText(*value));
      } else {
        json.Null();
      }
    }
  }
  json.Key("dropped").Integer(static_cast<std::int64_t>(dropped));
  json.EndObject();
  return json.Text();
}

std::string_view OutputStatePayload(bool on) {
  return on ? "ON" : "OFF";
}

std::optional<bool> ParseOutputCommand(std::string_view payload) {
  if (payload == "ON" || payload == "1") return true;
  if (payload == "OFF" || payload == "0") return false;
  return std::nullopt;
}

}  // namespace volmira::mqtt
