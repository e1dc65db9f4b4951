/*
 * Pins the text of the state message and of the output payloads, character by character where it
 * matters. StateJson is compared with fixed strings and also with FormatRow, whose CSV line is
 * split again by a small reader here, so that the two formats cannot drift apart unnoticed. The
 * JSON is also parsed back, since a matching tail does not prove the whole is valid. Rows come
 * from one helper with a fixed time, which makes every expected text repeatable.
 */
#include "mqtt/state_message.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "recording/csv_format.h"
#include "tests/support/json_reader.h"

namespace volmira::mqtt {
namespace {

using namespace std::chrono_literals;
using test::JsonValue;
using test::ParseJson;

// 2026-12-16T04:20:01.123Z
constexpr std::chrono::system_clock::time_point kTime{1797394801123ms};

// Leaves the row's values unset, so a test that wants them assigns them afterwards. Outputs or
// inputs given as nullopt stand for a reading that is not there, which the JSON must show as null.
CsvRow Row(std::string status, std::chrono::milliseconds elapsed,
           std::optional<std::uint8_t> outputs, std::optional<std::array<std::uint8_t, 2>> inputs,
           std::string note) {
  CsvRow row;
  row.time = kTime;
  row.elapsed = elapsed;
  row.status = std::move(status);
  row.outputs = outputs;
  row.inputs = inputs;
  row.note = std::move(note);
  return row;
}

// The line's fields as RFC 4180 has them, quotes undone.
std::vector<std::string> CsvFields(const std::string& line) {
  // Starts with one empty field, because a comma opens the next one: eight commas make nine
  // fields, and a trailing comma leaves an empty last field.
  std::vector<std::string> fields(1);
  bool quoted = false;
  // Stopping one short drops the LF and also keeps the look at line[i + 1] inside the string. The
  // condition adds to i instead of subtracting from size(), so an empty line does not wrap around.
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {  // the LF ends it
    const char c = line[i];
    // Has to come before the plain quote check. Inside quotes a doubled quote is one character of
    // text, so "a""b" reads as a"b; taken singly, the two would close and reopen the field and the
    // quote would be lost.
    if (quoted && c == '"' && line[i + 1] == '"') {
      fields.back() += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      // A comma inside quotes does not get here and is kept as text, as is a line break in a
      // quoted note.
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

TEST(StateJson, OneRowIsExactlyThis) {
  // 12345 ms becomes 12.345 s, and 0x0E the two-digit string "0E". Code 36 is 36 * 5 / 255 =
  // 0.70588235..., written with 15 significant digits, and 255 is exactly 5. The empty note
  // becomes null.
  const CsvRow row = Row("ok", 12345ms, 0x0E, std::array<std::uint8_t, 2>{36, 255}, "");
  EXPECT_EQ(StateJson(row, 3),
            "{\"time_utc\":\"2026-12-16T04:20:01.123Z\",\"elapsed_s\":12.345,\"status\":\"ok\","
            "\"outputs\":\"0E\",\"in1_raw\":36,\"in1_volts\":0.705882352941176,\"in2_raw\":255,"
            "\"in2_volts\":5,\"note\":null,\"dropped\":3}");
}

// Each state holds the CSV row's nine fields, in its order and with its
// texts: a reader of either sees the same run.
TEST(StateJson, HoldsTheCsvFieldsOfTheSameRow) {
  // Covers both ends of the code range, a very long and a negative elapsed time, outputs read
  // without inputs, and notes with quotes, commas, line breaks, a control byte and characters of
  // several bytes.
  const std::vector<CsvRow> rows{
      Row("ok", 1000ms, 0x00, std::array<std::uint8_t, 2>{0, 1}, ""),
      Row("ok", 999999999ms, 0xFF, std::array<std::uint8_t, 2>{128, 254}, "slow answer"),
      Row("no-board", -5ms, std::nullopt, std::nullopt, "unplugged"),
      Row("stuck", 20ms, 0x05, std::nullopt, "said \"stuck\", twice,\nthen \\ nothing\r\t\x01"),
      Row("no-answer", 30ms, std::nullopt, std::nullopt, "Gerät getrennt – ✓ 😀"),
      Row("late", 40ms, std::nullopt, std::nullopt, ""),
  };
  const std::vector<std::string> names{"time_utc",  "elapsed_s", "status",    "outputs", "in1_raw",
                                       "in1_volts", "in2_raw",   "in2_volts", "note"};
  for (const CsvRow& row : rows) {
    const std::vector<std::string> csv = CsvFields(FormatRow(row));
    ASSERT_EQ(csv.size(), 9u) << FormatRow(row);
    const std::string text = StateJson(row, 0);
    const std::optional<JsonValue> json = ParseJson(text);
    ASSERT_TRUE(json) << text;
    std::vector<std::string> expectedKeys = names;
    expectedKeys.push_back("dropped");
    // Checks names and order together, which is what lets the loop below pair JSON members with
    // CSV fields by index.
    ASSERT_EQ(json->Keys(), expectedKeys) << text;
    for (std::size_t i = 0; i < names.size(); ++i) {
      const JsonValue& value = json->members[i].second;
      // CSV has no null, so an empty field there must be a null here, not an empty string.
      if (csv[i].empty()) {
        EXPECT_EQ(value.kind, JsonValue::Kind::kNull) << names[i] << " in " << text;
        continue;
      }
      // The prefix "in" picks out the four raw and volts columns. Outputs stay a string, since hex
      // digits such as "0E" are not a JSON number.
      const bool number = names[i] == "elapsed_s" || names[i].starts_with("in");
      EXPECT_EQ(value.kind, number ? JsonValue::Kind::kNumber : JsonValue::Kind::kString)
          << names[i] << " in " << text;
      // Numbers are compared as written, not as doubles, so both formats must print the same
      // digits.
      EXPECT_EQ(value.text, csv[i]) << names[i] << " in " << text;
    }
    EXPECT_EQ(json->Find("dropped")->text, "0");
  }
}

// With a setup the values follow the note, as ValueText writes them for the
// file; none (no reading, or a code the scale gives no number for) is null.
TEST(StateJson, WithASetupCarriesTheValuesAfterTheNote) {
  using Values = std::array<std::optional<double>, 2>;
  // The beginning shared by all cases: 20 ms is written 0.020, with three decimals even when the
  // last is zero.
  const std::string head = "{\"time_utc\":\"2026-12-16T04:20:01.123Z\",\"elapsed_s\":0.020,";
  struct Case {
    CsvRow row;
    const char* json;
  };
  CsvRow both = Row("ok", 20ms, 0x01, std::array<std::uint8_t, 2>{128, 26}, "");
  both.values = Values{21.53, -0.5};
  CsvRow tiny = Row("ok", 20ms, 0x01, std::array<std::uint8_t, 2>{1, 2}, "");
  // The sum is not the double nearest to 0.3, and takes 17 digits to read back unchanged. Values
  // therefore keep more digits than volts, which are cut to 15.
  tiny.values = Values{1e-7, 0.1 + 0.2};
  // Code 0 still has its volts, 0, while its value is null: the two are independent.
  CsvRow gap = Row("ok", 20ms, 0x01, std::array<std::uint8_t, 2>{0, 255}, "");
  gap.values = Values{std::nullopt, 11.25};
  CsvRow unread = Row("no-answer", 20ms, std::nullopt, std::nullopt, "timed out");
  unread.values = Values{};
  // A row made without values (an event) still gives both keys.
  CsvRow event = Row("late", 20ms, std::nullopt, std::nullopt, "");
  const Case cases[] = {
      {both,
       "\"status\":\"ok\",\"outputs\":\"01\",\"in1_raw\":128,\"in1_volts\":2.50980392156863,"
       "\"in2_raw\":26,\"in2_volts\":0.509803921568627,\"note\":null,\"in1_value\":21.53,"
       "\"in2_value\":-0.5,\"dropped\":2}"},
      {tiny,
       "\"status\":\"ok\",\"outputs\":\"01\",\"in1_raw\":1,\"in1_volts\":0.0196078431372549,"
       "\"in2_raw\":2,\"in2_volts\":0.0392156862745098,\"note\":null,\"in1_value\":1e-07,"
       "\"in2_value\":0.30000000000000004,\"dropped\":2}"},
      {gap,
       "\"status\":\"ok\",\"outputs\":\"01\",\"in1_raw\":0,\"in1_volts\":0,\"in2_raw\":255,"
       "\"in2_volts\":5,\"note\":null,\"in1_value\":null,\"in2_value\":11.25,\"dropped\":2}"},
      {unread,
       "\"status\":\"no-answer\",\"outputs\":null,\"in1_raw\":null,\"in1_volts\":null,"
       "\"in2_raw\":null,\"in2_volts\":null,\"note\":\"timed out\",\"in1_value\":null,"
       "\"in2_value\":null,\"dropped\":2}"},
      {event,
       "\"status\":\"late\",\"outputs\":null,\"in1_raw\":null,\"in1_volts\":null,"
       "\"in2_raw\":null,\"in2_volts\":null,\"note\":null,\"in1_value\":null,"
       "\"in2_value\":null,\"dropped\":2}"},
  };
  for (const Case& c : cases) {
    // The third argument asks for the value keys. It is false when left out, as the last check of
    // this test shows.
    const std::string text = StateJson(c.row, 2, true);
    EXPECT_EQ(text, head + c.json);
    EXPECT_TRUE(ParseJson(text)) << text;
  }
  // Without a setup the state is as it always was, values or not.
  EXPECT_EQ(StateJson(both, 2),
            head +
                "\"status\":\"ok\",\"outputs\":\"01\",\"in1_raw\":128,\"in1_volts\":"
                "2.50980392156863,\"in2_raw\":26,\"in2_volts\":0.509803921568627,\"note\":null,"
                "\"dropped\":2}");
}

TEST(StateJson, EscapesWhatJsonNeedsAndReplacesBrokenUtf8) {
  // Each byte that is not part of valid UTF-8 becomes its own U+FFFD, the bytes EF BF BD. A lone
  // C3 gives one, the overlong C0 AF two and the encoded surrogate ED A0 80 three. Slash and DEL
  // stay as they are, because JSON does not require escaping them.
  const std::pair<const char*, const char*> notes[] = {
      {"a\"b", R"("a\"b")"},
      {"a\\b", R"("a\\b")"},
      {"line\nnext\r\t", R"("line\nnext\r\t")"},
      {"\x01\x1f", R"("\u0001\u001f")"},
      {"é ✓ 😀", "\"é ✓ 😀\""},
      {"/ and \x7f stay", "\"/ and \x7f stay\""},
      {"cut \xC3", "\"cut \xEF\xBF\xBD\""},
      {"\xFF\xFE", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"overlong \xC0\xAF", "\"overlong \xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"surrogate \xED\xA0\x80", "\"surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const auto& [note, expected] : notes) {
    const std::string text = StateJson(Row("ok", 0ms, 0, std::nullopt, note), 0);
    // Starting at the note's key and running to the closing brace, this catches anything added
    // before or after the escaped text.
    const std::string tail = std::string(",\"note\":") + expected + ",\"dropped\":0}";
    EXPECT_TRUE(text.ends_with(tail)) << text;
    EXPECT_TRUE(ParseJson(text)) << text;
  }
}

TEST(OutputPayloads, CommandsAreExact) {
  // Case, spaces, a line end and a leading zero all count. The result is optional so that an
  // unknown payload stays apart from a request to switch off.
  const std::pair<const char*, std::optional<bool>> cases[] = {
      {"ON", true},         {"1", true},           {"OFF", false},         {"0", false},
      {"on", std::nullopt}, {"Off", std::nullopt}, {" ON", std::nullopt},  {"ON\n", std::nullopt},
      {"", std::nullopt},   {"2", std::nullopt},   {"true", std::nullopt}, {"01", std::nullopt},
  };
  for (const auto& [payload, expected] : cases) {
    EXPECT_EQ(ParseOutputCommand(payload), expected) << "\"" << payload << "\"";
  }
  // The states use the same words that commands accept, so a state sent back as a command asks for
  // the same thing.
  EXPECT_EQ(OutputStatePayload(true), "ON");
  EXPECT_EQ(OutputStatePayload(false), "OFF");
}

}  // namespace
}  // namespace volmira::mqtt
