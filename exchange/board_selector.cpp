/*
 * Turns the text of a board selector into a BoardSelector, and that into the backend a run uses.
 * Parsing checks the form alone; a simulated board's files come into play only when
 * MakeSelectedBackend builds it. Settings after sim: are split at commas and applied one by one,
 * with one list of the names given so far to catch repeats and conflicts. Errors found here and
 * runtime errors from building the simulated board leave as BoardSelectorError, while those of
 * makeReal pass through.
 */
#include "exchange/board_selector.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "exchange/chosen_board_backend.h"
#include "exchange/usb_port.h"

namespace volmira {

namespace {

constexpr std::string_view kSimPrefix = "sim:";

// One "SETTING=VALUE" of a sim: selector, into `settings`. `seen` keeps the
// names given so far, so that none is given twice.
void ApplySetting(std::string_view item, sim::PlayedBoardSettings& settings,
                  std::vector<std::string_view>& seen) {
  // Splits at the first '=', so a FILE may itself contain one: play=a=b.txt gives the name play
  // and the value a=b.txt.
  const auto equals = item.find('=');
  if (equals == std::string_view::npos || equals == 0) {
    throw BoardSelectorError("'" + std::string(item) + "' is not SETTING=VALUE");
  }
  const std::string_view name = item.substr(0, equals);
  const std::string_view value = item.substr(equals + 1);
  if (std::find(seen.begin(), seen.end(), name) != seen.end()) {
    throw BoardSelectorError(std::string(name) + " is given twice");
  }
  seen.push_back(name);
  try {
    if (name == "in1") {
      settings.input1 = sim::ParseWaveform(value);
    } else if (name == "in2") {
      settings.input2 = sim::ParseWaveform(value);
    } else if (name == "play" || name == "log") {
      if (value.empty()) throw std::invalid_argument("empty FILE");
      (name == "play" ? settings.playFile : settings.logFile) = value;
    } else {
      // Derives from runtime_error, not invalid_argument, so the catch below does not put the name
      // in front a second time.
      throw BoardSelectorError("unknown setting '" + std::string(name) +
                               "' (expected in1, in2, play or log)");
    }
  } catch (const std::invalid_argument& error) {
    throw BoardSelectorError(std::string(name) + ": " + error.what());
  }
}

void CheckUsbPort(std::string_view port) {
  if (IsUsbPortName(port)) return;
  std::string why = "'";
  why.append(port).append("' is not a USB port such as 1-1.4");
  // systemd turns each '-' of an instance name into '/' for %I.
  if (port.find('/') != std::string_view::npos) {
    why += " (in a service's instance name, write its '-' as \\x2d: systemd-escape)";
  }
  throw BoardSelectorError(why);
}

}  // namespace

BoardSelector ParseBoardSelector(std::string_view text) {
  BoardSelector selector;
  selector.text = text;
  if (text.empty()) throw BoardSelectorError("empty ID");
  if (text == "any") return selector;
  if (text.starts_with(kUsbPortPrefix)) {
    CheckUsbPort(text.substr(kUsbPortPrefix.size()));
    selector.kind = BoardSelector::Kind::kUsbPort;
    return selector;
  }
  // Text with no known prefix is taken as a node or an instance, unchecked; whether such a device
  // is attached shows only at listing.
  if (!text.starts_with(kSimPrefix)) {
    selector.kind = BoardSelector::Kind::kDevice;
    return selector;
  }
  selector.kind = BoardSelector::Kind::kSimulated;
  const std::string_view items = text.substr(kSimPrefix.size());
  // These views point into the caller's text, which outlives them: they end with this call.
  std::vector<std::string_view> seen;
  for (std::size_t from = 0; from < items.size();) {
    // Without a further comma find gives npos, which min cuts to the end. For in1=128,in2=5 (13
    // characters) comma is 7, then 13, and from = 14 ends the loop.
    const std::size_t comma = std::min(items.find(',', from), items.size());
    ApplySetting(items.substr(from, comma - from), selector.simulated, seen);
    // A comma at the end promises one more setting.
    if (comma + 1 == items.size()) {
      throw BoardSelectorError("a setting is missing after the last ','");
    }
    from = comma + 1;
  }
  const auto given = [&seen](std::string_view name) {
    return std::find(seen.begin(), seen.end(), name) != seen.end();
  };
  if ((given("in1") || given("in2")) && given("play")) {
    throw BoardSelectorError("play takes the inputs from its file: not with in1 or in2");
  }
  return selector;
}

std::unique_ptr<HidBackend> MakeSelectedBackend(
    const BoardSelector& selector, const std::function<std::unique_ptr<HidBackend>()>& makeReal) {
  switch (selector.kind) {
    case BoardSelector::Kind::kSimulated:
      try {
        return std::make_unique<sim::PlayedBoardBackend>(selector.simulated);
      } catch (const std::runtime_error& error) {
        throw BoardSelectorError(error.what());
      }
    case BoardSelector::Kind::kDevice:
      return std::make_unique<ChosenBoardBackend>(makeReal(), selector.text);
    case BoardSelector::Kind::kUsbPort:
      // The prefix comes off because the port is compared with the bare name the backend gives,
      // such as 1-1.4.
      return std::make_unique<ChosenBoardBackend>(makeReal(),
                                                  selector.text.substr(kUsbPortPrefix.size()),
                                                  ChosenBoardBackend::By::kUsbPort);
    case BoardSelector::Kind::kAny:
      break;
  }
  return makeReal();
}

}  // namespace volmira
