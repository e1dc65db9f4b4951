/*
 * Turns the command line into an Options value and words the unplug moments and the help text.
 * ParseOptions walks the arguments once and hands most values to a helper that checks the whole
 * text. A value that fails ends the parsing with a UsageError naming the option, so the caller
 * never gets half-filled options. DescribeMoment goes the other way, from a parsed moment to the
 * words the board prints.
 */
#include "boardsim/options.h"

#include <array>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <system_error>

namespace volmira::boardsim {

namespace {

// The stop != end test makes the whole text count: "5" parses, "5s" does not. from_chars skips no
// leading blanks and takes no plus sign, so " 5" and "+5" fail as well, and a number too large for
// the type comes back as an error.
template <typename Number>
std::optional<Number> ParseNumber(std::string_view text) {
  Number value{};
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc{} || stop != end) return std::nullopt;
  return value;
}

Seconds ParseSeconds(std::string_view text, std::string_view option, bool allowZero) {
  const auto value = ParseNumber<double>(text);
  // from_chars reads "inf" and "nan" as doubles. NaN compares false with everything, so only the
  // isfinite test stops it.
  if (!value || !std::isfinite(*value) || *value < 0.0 || (*value == 0.0 && !allowZero)) {
    throw UsageError(std::string(option) + ": not a " + (allowZero ? "" : "positive ") +
                     "number of seconds: '" + std::string(text) + "'");
  }
  return Seconds{*value};
}

Waveform ParseInput(std::string_view text, std::string_view option) {
  try {
    return sim::ParseWaveform(text);
  } catch (const std::invalid_argument& error) {
    // main catches UsageError around the parsing, so the waveform parser's exception is turned
    // into one, with the option's name in front.
    throw UsageError(std::string(option) + ": " + error.what());
  }
}

int ParseCount(std::string_view text, std::string_view option, int minimum) {
  const auto value = ParseNumber<int>(text);
  if (!value || *value < minimum) {
    throw UsageError(std::string(option) + ": expected a whole number of at least " +
                     std::to_string(minimum) + ", got '" + std::string(text) + "'");
  }
  return *value;
}

}  // namespace

// Keeps the moments in the order given, duplicates included, since the board goes through them in
// turn. In "output:3+0.02,close" the first item ends at the comma at index 13 and splits at its
// plus into output:3 and 0.02; the second starts at 14. An empty item, as in "open,", is refused
// as an unknown moment, so a returned list has at least one entry.
std::vector<UnplugMoment> ParseUnplugMoments(std::string_view text) {
  constexpr std::string_view kOption = "--unplug-at";
  std::vector<UnplugMoment> moments;
  for (std::size_t from = 0;;) {
    const std::size_t comma = text.find(',', from);
    // Without a further comma the count is npos minus from, which substr cuts off at the end of
    // the text. The same clamping makes point the whole item when there is no plus.
    const std::string_view item = text.substr(from, comma - from);
    const std::size_t plus = item.find('+');
    const std::string_view point = item.substr(0, plus);
    UnplugMoment moment;
    if (point == "open") {
      moment.point = UnplugPoint::kOpen;
    } else if (point == "close") {
      moment.point = UnplugPoint::kClose;
    } else if (constexpr std::string_view kOutput = "output:"; point.starts_with(kOutput)) {
      moment.point = UnplugPoint::kOutput;
      const auto number = ParseNumber<int>(point.substr(kOutput.size()));
      // The board raises its count before comparing it with N, so the first report is 1 and a 0
      // would never match.
      if (!number || *number < 1) {
        throw UsageError(std::string(kOption) + ": expected output:N with N at least 1, got '" +
                         std::string(item) + "'");
      }
      moment.output = *number;
    } else {
      throw UsageError(std::string(kOption) + ": unknown moment '" + std::string(item) +
                       "' (expected open, close or output:N, each with +SECONDS or not)");
    }
    if (plus != std::string_view::npos) {
      // "open+" fails here because an empty number does not parse; "open+0" passes and unplugs at
      // once.
      moment.after = ParseSeconds(item.substr(plus + 1), kOption, /*allowZero=*/true);
    }
    moments.push_back(moment);
    if (comma == std::string_view::npos) return moments;
    from = comma + 1;
  }
}

std::string DescribeMoment(const UnplugMoment& moment) {
  std::string point;
  switch (moment.point) {
    case UnplugPoint::kOpen:
      point = "the open";
      break;
    case UnplugPoint::kClose:
      point = "the close";
      break;
    case UnplugPoint::kOutput:
      point = "output report " + std::to_string(moment.output) + " since the open";
      break;
  }
  if (moment.after == Seconds::zero()) return "right after " + point;
  std::array<char, 32> digits{};
  // to_chars writes no terminating null, so the string is built from the two pointers. It gives
  // the shortest digits that read back as the same value: 0.02 stays "0.02", and the result reads
  // "0.02 s after the open".
  const auto written =
      std::to_chars(digits.data(), digits.data() + digits.size(), moment.after.count());
  return std::string(digits.data(), written.ptr) + " s after " + point;
}

// Expects the arguments without the program name. A repeated option replaces its earlier value,
// and for --unplug-at that means the whole list.
Options ParseOptions(std::span<const std::string_view> args) {
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view option = args[i];
    if (option == "-h" || option == "--help") {
      // Parsing goes on after this, so a bad argument later in the line still throws instead of
      // showing the help.
      options.help = true;
      continue;
    }
    if (option == "-v" || option == "--version") {
      options.version = true;
      continue;
    }
    // Tested before the name is looked up: an unknown option in last place is reported as needing
    // a value, and as unknown only when something follows it.
    if (i + 1 == args.size() || !option.starts_with("--")) {
      throw UsageError(option.starts_with("--")
                           ? std::string(option) + " needs a value"
                           : "unexpected argument '" + std::string(option) + "'");
    }
    // Steps over the value so that the loop's own increment lands on the next option. The value is
    // taken as it is, even if it starts with dashes.
    const std::string_view value = args[++i];
    if (option == "--in1") {
      options.input1 = ParseInput(value, option);
    } else if (option == "--in2") {
      options.input2 = ParseInput(value, option);
    } else if (option == "--answer-every") {
      // At least 1, because the board takes the output count modulo this number.
      options.answerEvery = ParseCount(value, option, 1);
    } else if (option == "--stall-after") {
      // Zero is allowed and means a board that is stalled from the start.
      options.stallAfter = ParseCount(value, option, 0);
    } else if (option == "--unplug-after") {
      options.unplugAfter = ParseSeconds(value, option, /*allowZero=*/true);
    } else if (option == "--replug-after") {
      options.replugAfter = ParseSeconds(value, option, /*allowZero=*/true);
    } else if (option == "--unplug-at") {
      options.unplugAt = ParseUnplugMoments(value);
    } else {
      throw UsageError("unknown option " + std::string(option));
    }
  }
  return options;
}

// The defaults and ranges in this text are plain words, so a change to the parsing or to a default
// has to be repeated here by hand.
std::string UsageText(std::string_view program) {
  return "Usage: " + std::string(program) + R"( [OPTION]...
Plays the data-acquisition board (USB HID 0925:1234) through /dev/uhid, so the
front panel can be tried without the hardware. Prints every output report the
board receives and every input report it sends.

Options:
  --in1 SIGNAL          analog input 1 (default 0)
  --in2 SIGNAL          analog input 2 (default 0)
                        SIGNAL is a raw value 0..255 (0 V..5 V), ramp[:PERIOD]
                        or sine[:PERIOD]; PERIOD in seconds, default 10
  --answer-every N      send one input report after every N-th output report
                        since the device was opened (default 3: once a tick)
  --stall-after N       stop answering after N input reports (a hung board)
  --unplug-after SEC    unplug the board SEC seconds after the start
  --replug-after SEC    plug it back in SEC seconds after each unplug
                        (default: stay unplugged until SIGUSR1)
  --unplug-at MOMENT[,MOMENT]...
                        make each unplug asked for (SIGUSR1, --unplug-after)
                        wait for the next of these moments, in turn, starting
                        over after the last (default: unplug at once):
                          open      right after the program opens the board
                          close     right after it closes it (between ticks)
                          output:N  right after the N-th output report since
                                    it was opened, before any answer to it
                        MOMENT+SEC unplugs SEC seconds after the moment, the
                        board answering nothing meanwhile (output:3+0.02:
                        while the program waits for the tick's answer)
  -h, --help            show this text
  -v, --version         show the version

Signals:
  SIGUSR1               unplug the board, or plug it back in; a second one
                        while an unplug waits for its moment unplugs at once
  SIGUSR2               stop answering, or answer again
  SIGINT, SIGTERM       unplug the board and exit

Needs read and write access to /dev/uhid (root, or a udev rule granting it)
and the uhid kernel module (sudo modprobe uhid).
Exit status: 0 after SIGINT or SIGTERM, 1 when /dev/uhid cannot be used,
2 for a bad command line.
)";
}

}  // namespace volmira::boardsim
