// The setup loader on any bytes: a setup, or errors that name the file and a
// place in it; never both, never neither, and a setup's values keep their
// promises.

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "setup/setup.h"

namespace {

[[noreturn]] void Fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "%s for the text (%zu bytes): '%.*s'\n", what, text.size(),
               static_cast<int>(text.size()), text.data());
  std::abort();
}

void CheckInput(const volmira::setup::InputSetup& input, std::string_view text) {
  if (input.decimals && (*input.decimals < 0 || *input.decimals > 9)) {
    Fail("decimals out of 0 to 9", text);
  }
  for (const auto& value : input.values) {
    if (value && !std::isfinite(*value)) Fail("a value that is no number", text);
    if (!input.scaled && !value) Fail("an input in volts without the volts of a code", text);
  }
}

// An alarm that loads has a name as the file allows it, a topic id no other
// alarm has, its clear level on the right side and a bounded `for`.
void CheckAlarms(const std::vector<volmira::setup::AlarmSetup>& alarms, std::string_view text) {
  for (std::size_t i = 0; i < alarms.size(); ++i) {
    const auto& alarm = alarms[i];
    if (alarm.name.empty() || alarm.name.size() > 40) Fail("an alarm name's length", text);
    if (alarm.id.size() != alarm.name.size() || alarm.id.find(' ') != std::string::npos) {
      Fail("an alarm id with a space", text);
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (alarms[j].id == alarm.id) Fail("two alarms with one id", text);
    }
    if (alarm.input > 1) Fail("an alarm on an input the board lacks", text);
    if (alarm.above ? alarm.clearLevel > alarm.level : alarm.clearLevel < alarm.level) {
      Fail("an alarm's clear level on the wrong side", text);
    }
    if (alarm.holdFor.count() < 0 || alarm.holdFor > std::chrono::hours(24 * 7)) {
      Fail("an alarm's for out of bounds", text);
    }
    for (const auto* actions : {&alarm.raised, &alarm.cleared}) {
      for (const std::string& argument : actions->command) {
        if (argument.empty()) Fail("an empty argument of a command", text);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): libFuzzer's bytes
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto result = volmira::setup::ParseSetup(text, "f.toml");
  if (result.setup) {
    if (!result.errors.empty()) Fail("a setup with errors", text);
    for (const auto& input : result.setup->inputs) CheckInput(input, text);
    CheckAlarms(result.setup->alarms, text);
    if (result.setup->text.find("\r\n") != std::string::npos) Fail("CR LF left in the text", text);
    return 0;
  }
  if (result.errors.empty()) Fail("neither a setup nor an error", text);
  if (result.errors.size() > 10) Fail("more than ten errors", text);
  if (!result.warnings.empty()) Fail("warnings without a setup", text);
  for (const std::string& error : result.errors) {
    if (!error.starts_with("f.toml:") || error.size() <= 8)
      Fail("an error without its place", text);
  }
  return 0;
}
