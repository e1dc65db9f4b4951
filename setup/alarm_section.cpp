/*
 * Turns the [[alarm]] tables into alarm setups and keeps those without a fault. Each table gets
 * its own AlarmReader: Entry takes the keys one by one, storing good values and noting the lines
 * where keys stood, and after that loop Check and Levels judge the keys together. The two stages
 * are needed because a key cannot count on another having been read before it. ReadAlarms then
 * compares the topic id with those of the alarms already accepted and appends the alarm if its id
 * is new.
 */
#include "setup/alarm_section.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "setup/alarm_keys.h"
#include "setup/value_text.h"

namespace volmira::setup {
namespace {

// Counted in bytes, which equals characters here because IsNameChar lets only ASCII through. The
// message in Name spells the number out and must change with it.
constexpr std::size_t kMaxNameLength = 40;

std::uint32_t LineOf(const toml::node& node) {
  return node.source().begin.line;
}

std::uint32_t LineOf(const toml::key& key) {
  return key.source().begin.line;
}

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
         c == '-' || c == '_';
}

// The broker makes its ids from names by turning each byte it cannot put in
// a topic into "_"; of an alarm name's bytes, only the space is one.
std::string TopicId(std::string_view name) {
  std::string id(name);
  for (char& c : id) {
    if (c == ' ') c = '_';
  }
  return id;
}

std::optional<double> FiniteNumber(const toml::node& node) {
  // Keeps strings and booleans out before the conversion to double; integers pass, so `above = 8`
  // is as good as 8.0.
  if (!node.is_number()) return std::nullopt;
  const auto value = node.value<double>();
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

// A level key as the file gave it.
struct Level {
  double value = 0;
  std::uint32_t line = 0;
};

// Reads one table into one AlarmSetup and is used for a single Read, since the noted lines are not
// reset. After a fault the setup may be partly filled, so the caller must drop it.
class AlarmReader {
 public:
  AlarmReader(AlarmSetup& alarm, SetupProblems& problems) : alarm_(alarm), problems_(problems) {}

  // False when the alarm has a fault.
  bool Read(const toml::table& table) {
    // The problems are shared with the rest of the reading, so this alarm's own faults show as a
    // change in the count.
    const std::size_t before = problems_.Count();
    for (const auto& [key, node] : table) Entry(key, node);
    Check(LineOf(table));
    return problems_.Count() == before;
  }

  // 0 stands for no name, which cannot reach a message of ReadAlarms: Check makes a missing name a
  // fault, and a faulty alarm is skipped before its line is asked for.
  std::uint32_t NameLine() const { return nameLine_.value_or(0); }

 private:
  void Entry(const toml::key& key, const toml::node& node) {
    const std::string_view name = key.str();
    const auto line = LineOf(key);
    if (name == "name") {
      Name(node, line);
    } else if (name == "input") {
      const auto value = node.value_exact<std::int64_t>();
      if (!value || (*value != 1 && *value != 2)) {
        Problem(line, "alarm.input must be 1 or 2");
      } else {
        // The file counts inputs from 1, the setup from 0: input 2 is stored as 1.
        alarm_.input = static_cast<std::size_t>(*value - 1);
      }
      // Noted for a wrong value too, so that Check does not add that the alarm needs an input or a
      // board.
      inputLine_ = line;
    } else if (name == "board") {
      const auto value = node.value_exact<std::string>();
      // An empty optional equals neither string, so a value that is not a string ends in the
      // message below.
      if (value == "lost") {
        alarm_.condition = AlarmCondition::kLost;
      } else if (value == "stuck") {
        alarm_.condition = AlarmCondition::kStuck;
      } else {
        Problem(line, "alarm.board must be \"lost\" or \"stuck\"");
      }
      boardLine_ = line;
    } else if (name == "above" || name == "below" || name == "clear_below" ||
               name == "clear_above") {
      const auto value = FiniteNumber(node);
      if (!value) {
        Problem(line, "alarm." + std::string(name) + " must be a finite number");
        hasLevelFault_ = true;
      }
      // A wrong level is still noted, with 0 in place of its value: Levels can then see that the
      // key was given, while hasLevelFault_ keeps the 0 from being compared or stored.
      const Level level{value.value_or(0), line};
      if (name == "above") above_ = level;
      if (name == "below") below_ = level;
      if (name == "clear_below") clearBelow_ = level;
      if (name == "clear_above") clearAbove_ = level;
    } else if (name == "for") {
      const auto text = node.value_exact<std::string>();
      const auto hold = text ? ParseAlarmDuration(*text) : std::nullopt;
      if (!hold) {
        Problem(line,
                "alarm.for must be a whole number then ms, s, min or h, as \"10s\", at most 7 "
                "days");
      } else {
        alarm_.holdFor = *hold;
      }
    } else if (name == "cleared") {
      const auto* cleared = node.as_table();
      if (cleared == nullptr) {
        Problem(line, "alarm.cleared must be a table ([alarm.cleared])");
        return;
      }
      for (const auto& [entry, value] : *cleared) {
        if (!ReadAlarmAction(entry, value, "alarm.cleared.", alarm_.cleared, problems_)) {
          Problem(LineOf(entry),
                  "unknown key \"" + std::string(entry.str()) + "\" in [alarm.cleared]");
        }
      }
    } else if (!ReadAlarmAction(key, node, "alarm.", alarm_.raised, problems_)) {
      Problem(line, "unknown key \"" + std::string(name) + "\" in [[alarm]]");
    }
  }

  void Name(const toml::node& node, std::uint32_t line) {
    // Set before the checks, so that a bad name is not also reported as a missing one.
    nameLine_ = line;
    const auto text = node.value_exact<std::string>();
    if (!text) {
      Problem(line, "alarm.name must be a string");
      return;
    }
    bool allowed = !text->empty() && text->size() <= kMaxNameLength;
    for (const char c : *text) allowed = allowed && IsNameChar(c);
    if (!allowed) {
      Problem(line, "alarm.name must be 1 to 40 letters A-Z a-z, digits, spaces, \"-\" or \"_\"");
      return;
    }
    alarm_.name = *text;
    alarm_.id = TopicId(*text);
  }

  // What the keys say together.
  void Check(std::uint32_t tableLine) {
    // Does not return, so a missing name and a fault in the condition are told of in the same
    // pass.
    if (!nameLine_) Problem(tableLine, "alarm needs a name");
    if (inputLine_ && boardLine_) {
      // The later of the two lines is the one that made the conflict.
      Problem(std::max(*inputLine_, *boardLine_), "alarm has both input and board; give one");
      return;
    }
    if (boardLine_) {
      // One message is enough for a board with levels; the first found in this fixed order is
      // named, whatever the order in the file.
      for (const auto* level : {&above_, &below_, &clearBelow_, &clearAbove_}) {
        if (*level) {
          Problem((*level)->line, "alarm: a level is for an input, not a board");
          return;
        }
      }
      return;
    }
    if (!inputLine_) {
      Problem(tableLine, "alarm needs an input or a board");
      return;
    }
    Levels(*inputLine_);
  }

  // Needs exactly one of above and below, with the clearing level of the opposite direction. Each
  // check returns at its first fault, because the later ones rely on the earlier: `level` is
  // dereferenced below without a test of its own.
  void Levels(std::uint32_t inputLine) {
    if (above_ && below_) {
      Problem(std::max(above_->line, below_->line), "alarm has both above and below; give one");
      return;
    }
    if (!above_ && !below_) {
      Problem(inputLine, "alarm.input needs above and clear_below, or below and clear_above");
      return;
    }
    const bool above = above_.has_value();
    // From here both directions share one path. With above, the clearing level is clear_below and
    // clear_above is the misplaced key; with below it is the other way round.
    const auto& level = above ? above_ : below_;
    const auto& clear = above ? clearBelow_ : clearAbove_;
    const auto& wrong = above ? clearAbove_ : clearBelow_;
    const std::string_view levelKey = above ? "above" : "below";
    const std::string_view clearKey = above ? "clear_below" : "clear_above";
    if (wrong) {
      Problem(wrong->line, "alarm." + std::string(above ? "clear_above" : "clear_below") +
                               " goes with " + std::string(above ? "below" : "above") + "; with " +
                               std::string(levelKey) + ", give " + std::string(clearKey));
      return;
    }
    if (!clear) {
      Problem(level->line,
              "alarm." + std::string(levelKey) + " needs " + std::string(clearKey) + " too");
      return;
    }
    if (hasLevelFault_) return;
    // Equal levels are allowed: both tests are strict, so no value both
    // raises and clears.
    if (above ? clear->value > level->value : clear->value < level->value) {
      Problem(clear->line,
              "alarm." + std::string(clearKey) + " must be at " + (above ? "most " : "least ") +
                  std::string(levelKey) + " (" + ShownValue(clear->value, std::nullopt) + " is " +
                  (above ? "above " : "below ") + ShownValue(level->value, std::nullopt) + ")");
      return;
    }
    // Reached only with both levels good, so the direction and its two levels are stored together
    // or not at all.
    alarm_.above = above;
    alarm_.level = level->value;
    alarm_.clearLevel = clear->value;
  }

  void Problem(std::uint32_t line, std::string text) { problems_.Add(line, std::move(text)); }

  AlarmSetup& alarm_;
  SetupProblems& problems_;
  std::optional<std::uint32_t> nameLine_;
  std::optional<std::uint32_t> inputLine_;
  std::optional<std::uint32_t> boardLine_;
  std::optional<Level> above_;
  std::optional<Level> below_;
  std::optional<Level> clearBelow_;
  std::optional<Level> clearAbove_;
  bool hasLevelFault_ = false;
};

}  // namespace

void ReadAlarms(const toml::key& key, const toml::node& node, std::vector<AlarmSetup>& alarms,
                SetupProblems& problems) {
  const auto* array = node.as_array();
  // This check is what lets the loop dereference as_table() without a test.
  if (array == nullptr || !array->is_array_of_tables()) {
    problems.Add(LineOf(key), "alarm must be tables, each [[alarm]]");
    return;
  }
  // The line of each accepted alarm's name, for a collision's message.
  std::vector<std::uint32_t> nameLines;
  // nameLines[i] is the line of alarms[i], so the two must grow together, and `alarms` must be
  // empty at the call.
  for (const toml::node& element : *array) {
    AlarmSetup alarm;
    AlarmReader reader(alarm, problems);
    if (!reader.Read(*element.as_table())) continue;
    bool collides = false;
    for (std::size_t i = 0; i < alarms.size() && !collides; ++i) {
      // Compares ids, not names: "Oil tank" and "Oil_tank" differ as names but both get the id
      // "Oil_tank". An alarm dropped for a fault takes no id, so it cannot collide with a later
      // one.
      if (alarms[i].id != alarm.id) continue;
      collides = true;
      problems.Add(reader.NameLine(), "alarm \"" + alarm.name + "\" has the topic id \"" +
                                          alarm.id + "\" of the alarm \"" + alarms[i].name +
                                          "\" of line " + std::to_string(nameLines[i]) +
                                          "; give it another name");
    }
    if (collides) continue;
    nameLines.push_back(reader.NameLine());
    alarms.push_back(std::move(alarm));
  }
}

}  // namespace volmira::setup
