/*
 * Turns the argument list into a ParsedCommandLine in one pass: it declares the options, lets Qt
 * parse them, then checks the command, which options it may take, and their values and
 * combinations. The first failed check ends the pass with kUsageError and a message. The helpers
 * report a bad value by throwing, and a catch block in ParseCommandLine turns that into the same
 * outcome. Help and version are settled before any error is reported. The options are complete
 * only when the outcome is kRun.
 */
#include "cli/command_line.h"

#include <QCommandLineParser>
#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

namespace volmira::cli {

namespace {

std::string Text(const QString& text) {
  return text.toStdString();
}

struct CommandName {
  const char* name;
  Command command;
};

// Names are matched whole. The two-word one is found because ParseCommandLine joins the words
// before it searches here.
constexpr std::array<CommandName, 4> kCommands{{
    {"list", Command::kList},
    {"read", Command::kRead},
    {"record", Command::kRecord},
    {"mqtt forget", Command::kMqttForget},
}};

// Throws ConversionError with the window's own message for a bad field.
OutputStates OutputsOf(const QString& text) {
  // split keeps empty parts, so "1,,1,1" still counts as four fields and its empty one goes on to
  // the check below, while "1,1,1" is refused here.
  const QStringList fields = text.split(QLatin1Char(','));
  if (fields.size() != 4) {
    throw std::invalid_argument("--outputs takes four values, A,B,C,D: '" + Text(text) + "'");
  }
  OutputStates states;
  for (std::size_t i = 0; i < states.size(); ++i) {
    states[i] = Text(fields[static_cast<qsizetype>(i)]);
  }
  // Called only for its check: the byte is dropped, and a bad field leaves by exception before any
  // board is opened. The texts are what is kept, because the panel hands them out again at each
  // run.
  BuildOutputByte(states);
  return states;
}

ParsedDuration DurationOf(const QCommandLineOption& option, const QString& text) {
  std::optional<ParsedDuration> duration = ParseDuration(Text(text));
  // Zero is refused like text that does not parse, so neither an interval nor a recording's length
  // can be nothing at all.
  if (!duration || duration->value.count() == 0) {
    throw std::invalid_argument("--" + Text(option.names().constLast()) + ": '" + Text(text) +
                                "' is not a duration such as 10ms, 1s, 2.5s, 10min or 1h");
  }
  return *std::move(duration);
}

// Help and version win wherever they stand before "--", even where a value
// is due ("-o --help"): whoever types them wants to know, not to record. A
// value that really is such a word goes after "=" ("--output=--help").
bool Asks(const QStringList& arguments, const QCommandLineOption& option) {
  // The first argument is the program's own name, so the search starts after it.
  for (const QString& argument : arguments.mid(1)) {
    if (argument == QStringLiteral("--")) return false;
    for (const QString& name : option.names()) {
      // One dash goes with a one-letter name and two with a longer one: -h, but --help and
      // --help-all. Only a whole argument matches, so a group such as "-vh" is not found here and
      // is left to the parser's isSet.
      const QString form = (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
      if (argument == form) return true;
    }
  }
  return false;
}

}  // namespace

ParsedCommandLine ParseCommandLine(const QStringList& arguments) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Reads the USB data-acquisition board (0925:1234) from the command line.\n\n"
                     "Commands:\n"
                     "  list    one line per attached board: path, identity, report lengths,\n"
                     "          USB port\n"
                     "  read    one run: prints input 1 and input 2 in volts, then with a\n"
                     "          setup each input's value on a line of its own\n"
                     "  record  runs on a fixed schedule, one CSV row per slot\n"
                     "  mqtt forget\n"
                     "          clears what the board --name names left retained on the\n"
                     "          broker --mqtt names (states, Home Assistant's configs) and\n"
                     "          lists the topics; takes the options of --mqtt that reach the\n"
                     "          broker and --topic-prefix, --discovery-prefix\n\n"
                     "DUR is a number and its unit, with no space: 10ms, 1s, 2.5s, 10min or 1h.\n\n"
                     "ID, the board --board names:\n") +
      QString::fromUtf8(kBoardSelectorHelp.data(),
                        static_cast<qsizetype>(kBoardSelectorHelp.size())));
  // This only feeds the help text. Qt does not enforce positional arguments, so their number and
  // names are checked by hand after the parse.
  parser.addPositionalArgument(QStringLiteral("command"),
                               QStringLiteral("list, read, record or mqtt forget"));
  // Our own help option: the built-in --help-all would promise Qt's options,
  // which mean nothing to this program. Here it is one more name for --help.
  const QCommandLineOption help(
      {QStringLiteral("h"), QStringLiteral("help"), QStringLiteral("help-all")},
      QStringLiteral("Shows this help, and does nothing else."));
  const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                   QStringLiteral("Shows the version, and does nothing else."));
  const QCommandLineOption outputs(
      QStringLiteral("outputs"),
      QStringLiteral("read, record: the four outputs, decimal or hexadecimal ($FF, 0x1F), as "
                     "the window's fields take them (default 0,1,1,1)."),
      QStringLiteral("A,B,C,D"));
  const QCommandLineOption board(
      QStringLiteral("board"),
      QStringLiteral(
          "read, record: the board, by path, identity or USB port as list shows "
          "them, or a simulated one (sim:, see ID below); --board any, or no --board at all: "
          "the first free board."),
      QStringLiteral("ID"));
  const QCommandLineOption interval(QStringLiteral("interval"),
                                    QStringLiteral("record: time between runs, at least 5ms "
                                                   "(default 1s)."),
                                    QStringLiteral("DUR"));
  const QCommandLineOption count(QStringLiteral("count"),
                                 QStringLiteral("record: this many rows (1 or more), then stop."),
                                 QStringLiteral("N"));
  const QCommandLineOption duration(QStringLiteral("duration"),
                                    QStringLiteral("record: for this long, then stop; not with "
                                                   "--count."),
                                    QStringLiteral("DUR"));
  const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")},
                                  QStringLiteral("record: the CSV file; -o -, or no -o at all "
                                                 "without --mqtt: standard output."),
                                  QStringLiteral("FILE"));
  const QCommandLineOption overwrite(QStringLiteral("overwrite"),
                                     QStringLiteral("record: replace an existing file instead of "
                                                    "refusing it (with --split: instead of "
                                                    "starting a numbered one)."));
  const QCommandLineOption split(QStringLiteral("split"),
                                 QStringLiteral("record: a new file each UTC day, "
                                                "NAME-YYYY-MM-DD.csv for -o NAME.csv "
                                                "(NAME-YYYY-MM-DD.1.csv, .2.csv... when it "
                                                "exists); needs -o FILE."),
                                 QStringLiteral("daily"));
  const QCommandLineOption setupFile(
      QStringLiteral("setup"),
      QStringLiteral("read, record: the setup file, for the inputs' values in their units and "
                     "the name on the broker (default $XDG_CONFIG_HOME/volmira/setup.toml, "
                     "~/.config/volmira/setup.toml, where it exists)."),
      QStringLiteral("FILE"));
  const QCommandLineOption defaultSetup(
      QStringLiteral("default-setup"),
      QStringLiteral("read, record: the setup file where it exists, in place of the default "
                     "one; none where it does not (for a service); --setup wins."),
      QStringLiteral("FILE"));
  parser.addOptions({help, version, outputs, board, interval, count, duration, output, overwrite,
                     split, setupFile, defaultSetup});
  // Kept for the whole function: its options are added to the parser here, checked against the
  // command further down, and read back through the same object at the end.
  const MqttCommandLine mqtt;
  parser.addOptions(QList<QCommandLineOption>(mqtt.Options().begin(), mqtt.Options().end()));

  ParsedCommandLine parsed;
  // Taken after the last addOptions, since the help text lists only the options the parser knows
  // by then, and before the parse, so that it is filled in whatever the outcome.
  parsed.usage = Text(parser.helpText());
  // Returns a copy of parsed with the error set, so that a check can end the function in one
  // statement. Options read up to that point go along in the copy, but they are not to be used.
  const auto usageError = [&parsed](std::string error) {
    parsed.outcome = ParsedCommandLine::Outcome::kUsageError;
    parsed.error = std::move(error);
    return parsed;
  };

  // The parser goes on past a bad argument, so help and version are seen
  // even on a command line that is wrong elsewhere.
  const bool parsedWell = parser.parse(arguments);
  // parse() only records what it saw, where process() would print and exit, so the decision stays
  // with the caller. isSet alone is not enough: in "-o --help" the parser takes --help as the
  // value of -o, and only Asks still sees it. Help is tested before version, so a line with both
  // shows the help.
  if (parser.isSet(help) || Asks(arguments, help)) {
    parsed.outcome = ParsedCommandLine::Outcome::kHelp;
    return parsed;
  }
  if (parser.isSet(version) || Asks(arguments, version)) {
    parsed.outcome = ParsedCommandLine::Outcome::kVersion;
    return parsed;
  }
  // Comes before the checks of the command, so an unknown option is reported ahead of a missing or
  // misspelt command.
  if (!parsedWell) return usageError(Text(parser.errorText()));

  const QStringList positional = parser.positionalArguments();
  if (positional.isEmpty()) return usageError("no command: list, read, record or mqtt forget");
  std::string commandName = Text(positional.front());
  // "mqtt" groups what is done on the broker alone; "forget" is all there is.
  const qsizetype words = commandName == "mqtt" ? 2 : 1;
  if (words == 2) {
    if (positional.size() < 2) return usageError("mqtt: no subcommand: forget");
    if (positional[1] != QStringLiteral("forget")) {
      return usageError("unknown command 'mqtt " + Text(positional[1]) + "'");
    }
    // The full name is what kCommands holds, and what the "does not apply to" messages below
    // quote.
    commandName = "mqtt forget";
  }
  // The command uses up the first `words` arguments, so positional[words] is the first one too
  // many: "x" at index 1 in "read x", at index 2 in "mqtt forget x". The name itself is looked up
  // only afterwards, so "foo bar" complains of 'bar' and not of 'foo'.
  if (positional.size() > words) {
    return usageError("unexpected argument '" + Text(positional[words]) + "'");
  }
  CliOptions& options = parsed.options;
  const auto* found = std::find_if(kCommands.begin(), kCommands.end(),
                                   [&](const CommandName& c) { return commandName == c.name; });
  if (found == kCommands.end()) return usageError("unknown command '" + commandName + "'");
  options.command = found->command;

  // Each command takes only the options that mean something to it.
  const std::array<std::pair<const QCommandLineOption*, Command>, 10> owners{{
      {&outputs, Command::kRead},
      {&board, Command::kRead},
      {&setupFile, Command::kRead},
      {&defaultSetup, Command::kRead},
      {&interval, Command::kRecord},
      {&count, Command::kRecord},
      {&duration, Command::kRecord},
      {&output, Command::kRecord},
      {&overwrite, Command::kRecord},
      {&split, Command::kRecord},
  }};
  for (const auto& [option, owner] : owners) {
    // An option owned by kRead serves record as well, while one owned by kRecord serves record
    // alone. So "record --outputs 0,1,1,1" passes, "read --interval 1s" is refused, and list and
    // mqtt forget take nothing from this table.
    const bool applies = options.command == owner ||
                         (owner == Command::kRead && options.command == Command::kRecord);
    if (parser.isSet(*option) && !applies) {
      // The last name is the long one where an option has two, so a misplaced -o is reported as
      // --output.
      return usageError("--" + Text(option->names().constLast()) + " does not apply to " +
                        commandName);
    }
  }
  const bool forget = options.command == Command::kMqttForget;
  for (const QCommandLineOption& option : mqtt.Options()) {
    // The broker's options are not in the table above: record takes all of them, mqtt forget those
    // that RecordOnly does not claim, and list and read none.
    const bool applies =
        options.command == Command::kRecord || (forget && !mqtt.RecordOnly(option));
    if (parser.isSet(option) && !applies) {
      return usageError("--" + Text(option.names().constLast()) + " does not apply to " +
                        commandName);
    }
  }

  // OutputsOf and DurationOf throw on bad text, and the catch at the end passes their message on
  // as a usage error. The returns inside are for checks that word their own message.
  try {
    // As with the options after it, leaving this one out keeps the default that CliOptions starts
    // with.
    if (parser.isSet(outputs)) options.outputs = OutputsOf(parser.value(outputs));
    if (parser.isSet(board)) {
      const std::string id = Text(parser.value(board));
      // Caught here rather than below so that the message can name the option, as the outer catch
      // adds nothing to what() says.
      try {
        options.selector = ParseBoardSelector(id);
      } catch (const BoardSelectorError& error) {
        return usageError(std::string("--board: ") + error.what());
      }
      // "any" lets a service instance name the default choice.
      if (options.selector.kind != BoardSelector::Kind::kAny) options.board = id;
    }
    if (parser.isSet(interval)) {
      options.interval = DurationOf(interval, parser.value(interval));
      // The limit itself is allowed: 5ms passes and 4ms does not.
      if (options.interval.value < kShortestInterval) {
        return usageError("--interval: " + options.interval.text +
                          " is too short, the shortest is 5 ms");
      }
    }
    // Tested before either value is read, so "--count x --duration 1s" reports the clash and not
    // the bad number.
    if (parser.isSet(count) && parser.isSet(duration)) {
      return usageError("--count and --duration exclude each other");
    }
    if (parser.isSet(count)) {
      bool ok = false;
      // ok turns false for text such as "abc" or "1.5" and for a number too large for 64 bits.
      // Zero and negative numbers do convert, and are stopped by the n <= 0 test.
      const qlonglong n = parser.value(count).toLongLong(&ok);
      if (!ok || n <= 0) {
        return usageError("--count: '" + Text(parser.value(count)) +
                          "' is not a whole number above 0");
      }
      options.limit.count = n;
    }
    if (parser.isSet(duration)) {
      options.limit.duration = DurationOf(duration, parser.value(duration)).value;
    }
    options.mqtt = mqtt.Read(parser);
    // Record may go on without a broker, but forget has nothing to do without one. This check must
    // stay ahead of the next, which reads the name through options.mqtt.
    if (forget && !options.mqtt) return usageError("mqtt forget needs --mqtt URL");
    // No default: clearing another board's messages cannot be undone.
    if (forget && !options.mqtt->name) return usageError("mqtt forget needs --name NAME");
  } catch (const std::exception& error) {
    // The conversion error of a bad output text reads as the window's does.
    return usageError(error.what());
  }
  // Past this block, an empty options.file can only mean that --output was not given. "-" goes
  // through unchanged, as the explicit way to ask for standard output.
  if (parser.isSet(output)) {
    options.file = Text(parser.value(output));
    // An unset variable in a script ("-o $FILE") must not send the rows to
    // standard output unasked.
    if (options.file.empty()) return usageError("--output: empty FILE");
  }
  // Both files get the same check here, and choosing between them is left to SetupPath. A field
  // without a value means the option was not given, which is different from an empty text, and
  // that is refused.
  for (const auto& [option, field] :
       {std::pair{&setupFile, &options.setup.given}, {&defaultSetup, &options.setup.fallback}}) {
    if (!parser.isSet(*option)) continue;
    *field = Text(parser.value(*option));
    if ((*field)->empty())
      return usageError("--" + Text(option->names().constLast()) + ": empty FILE");
  }
  options.overwrite = parser.isSet(overwrite);
  if (parser.isSet(split)) {
    if (parser.value(split) != QStringLiteral("daily")) {
      return usageError("--split: '" + Text(parser.value(split)) + "' is not daily");
    }
    // Must follow the reading of --output, since it looks at options.file. Both ways of meaning
    // standard output, empty and "-", are refused, because neither gives a name to put the day
    // into.
    if (options.file.empty() || options.file == "-") {
      return usageError("--split daily needs a file (-o FILE)");
    }
    options.splitDaily = true;
  }
  // Set last on purpose: parsed starts out as kUsageError, so nothing runs unless every check
  // above has been passed.
  parsed.outcome = ParsedCommandLine::Outcome::kRun;
  return parsed;
}

}  // namespace volmira::cli
