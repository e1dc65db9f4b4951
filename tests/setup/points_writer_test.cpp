// An input's calibration points written into setup files as people write
// them: every byte outside the input's scale stays as it was.

#include "setup/points_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setup/setup.h"

namespace volmira::setup {
namespace {

// Five runs at `code` each.
CalibrationPoint At(std::uint32_t code, double value) {
  // The sum divides evenly by the count, so the mean is exactly the code: At(51, v) holds 255 over
  // 5 runs and lies at 1 V, At(153, v) holds 765 and lies at 3 V.
  return {MeanCode{5 * code, 5}, value};
}

TEST(MeanVolts, AreTheRecordingsVoltsForAWholeCodeAndExactForAMean) {
  // Full scale is 5 V at code 255, so the volts are sum / (51 × count): 1274 over 5 is 1274 / 255
  // = 4.99607843137255. Texts have at most 15 significant digits and no trailing zeros, so 255 /
  // 255 is "1".
  const struct {
    MeanCode code;
    const char* text;
  } cases[] = {
      {{0, 5}, "0"},
      {{5 * 51, 5}, "1"},
      {{5 * 128, 5}, "2.50980392156863"},
      {{5 * 255, 5}, "5"},
      {{1, 1}, "0.0196078431372549"},
      // 128.2: 641 / 255 = 2.5137254901960784…, rounded half-up.
      {{641, 5}, "2.51372549019608"},
      {{1, 5}, "0.00392156862745098"},
      {{1274, 5}, "4.99607843137255"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MeanVoltsText(c.code), c.text) << c.code.sum << "/" << c.code.count;
  }
}

TEST(PointsLine, IsSortedByVoltsWithTheShortestValueTexts) {
  // Given out of order on purpose. By volts the codes run 51, 128.2, 153, 200, and a fractional
  // mean has to sort between whole codes. The value 1e-7 comes out with a two-digit exponent.
  const std::vector<CalibrationPoint> points{
      At(153, 80), {MeanCode{641, 5}, 21.53}, At(51, -0.5), At(200, 1e-7)};
  EXPECT_EQ(PointsLine(points),
            "points = [[1, -0.5], [2.51372549019608, 21.53], [3, 80], [3.92156862745098, 1e-07]]");
}

// The input is numbered as in the file, 1 for in1. The written text is the complete file expected,
// so a stray change anywhere in it fails the case.
struct FileCase {
  const char* what;
  int input;
  std::string text;
  std::string written;
};

TEST(WritePoints, ReplacesOnlyTheInputsScaleLines) {
  // Given out of order: the line has them by volts.
  const std::vector<CalibrationPoint> points{At(153, 80), At(51, 20)};
  // The new line takes the place of the first scale key, and any further scale key goes with all
  // its lines. Comments on or inside a removed value go too, while a comment on a line of its own
  // between two keys stays. Without a scale, the line goes after the table's last key, or under
  // the header if there is no key, or into a new table at the end of the file. The line end
  // follows the file's own, LF or CR LF.
  const FileCase cases[] = {
      {"gain and offset among comments, blank lines and other tables", 1,
       "# Boiler\nname = \"boiler\"\n\n[in1]\nname = \"Water\"  # the tank\ngain = 2.5\n"
       "# between the two\noffset = -1.25\nunit = \"°C\"\n\n[in2]\nname = \"Pressure\"\n",
       "# Boiler\nname = \"boiler\"\n\n[in1]\nname = \"Water\"  # the tank\n"
       "points = [[1, 20], [3, 80]]\n# between the two\nunit = \"°C\"\n\n[in2]\n"
       "name = \"Pressure\"\n"},
      {"an expression over several lines", 2,
       "[in1]\ngain = 2\n\n[in2]\nexpression = '''\nx * 2\n+ 1'''\ndecimals = 1\n",
       "[in1]\ngain = 2\n\n[in2]\npoints = [[1, 20], [3, 80]]\ndecimals = 1\n"},
      {"points over several lines, with comments in and after them", 1,
       "[in1]\npoints = [\n  [0.5, 0],  # empty\n  [4.5, 10],\n] # old\nname = \"P\"\n",
       "[in1]\npoints = [[1, 20], [3, 80]]\nname = \"P\"\n"},
      {"the other input's keys of the same names untouched", 2,
       "[in1]\ngain = 2\n[in2]\noffset = 1\n",
       "[in1]\ngain = 2\n[in2]\npoints = [[1, 20], [3, 80]]\n"},
      {"two scales, which did not load, become one", 1, "[in1]\ngain = 2\nexpression = \"x\"\n",
       "[in1]\npoints = [[1, 20], [3, 80]]\n"},
      {"no scale: after the last key", 1,
       "[in1]\nname = \"T\"\nunit = \"°C\"\n\n[out1]\nname = \"Pump\"\n",
       "[in1]\nname = \"T\"\nunit = \"°C\"\npoints = [[1, 20], [3, 80]]\n\n[out1]\n"
       "name = \"Pump\"\n"},
      {"no scale: after the last line of a string over several lines", 1,
       "[in1]\nname = \"\"\"\nT\"\"\"\n# in2 next\n[in2]\n",
       "[in1]\nname = \"\"\"\nT\"\"\"\npoints = [[1, 20], [3, 80]]\n# in2 next\n[in2]\n"},
      {"no key at all: under the header, quoted and commented", 1,
       "[ \"in1\" ] # the tank\n\n[in2]\ngain = 1\n",
       "[ \"in1\" ] # the tank\npoints = [[1, 20], [3, 80]]\n\n[in2]\ngain = 1\n"},
      {"no table: appended after one blank line", 1, "name = \"a\"\n",
       "name = \"a\"\n\n[in1]\npoints = [[1, 20], [3, 80]]\n"},
      {"no table after blank lines and a comment: one blank line is left", 2,
       "[in1]\ngain = 2\n# end  \n\n\n  \n",
       "[in1]\ngain = 2\n# end  \n\n[in2]\npoints = [[1, 20], [3, 80]]\n"},
      {"no table and no final line end", 1, "name = \"a\"",
       "name = \"a\"\n\n[in1]\npoints = [[1, 20], [3, 80]]\n"},
      {"an empty file", 1, "", "[in1]\npoints = [[1, 20], [3, 80]]\n"},
      {"the scale on a last line without a line end", 1, "[in1]\ngain = 2",
       "[in1]\npoints = [[1, 20], [3, 80]]\n"},
      {"no scale and a last line without a line end", 1, "[in1]\nname = \"T\"",
       "[in1]\nname = \"T\"\npoints = [[1, 20], [3, 80]]\n"},
      {"CR LF kept", 1, "[in1]\r\nname = \"T\"\r\ngain = 2\r\n[in2]\r\n",
       "[in1]\r\nname = \"T\"\r\npoints = [[1, 20], [3, 80]]\r\n[in2]\r\n"},
      {"CR LF kept in an appended table", 2, "name = \"a\"\r\n\r\n",
       "name = \"a\"\r\n\r\n[in2]\r\npoints = [[1, 20], [3, 80]]\r\n"},
  };
  for (const FileCase& c : cases) {
    const WrittenText result = WritePoints(c.text, c.input, points, "s.toml");
    EXPECT_EQ(result.errors, std::vector<std::string>{}) << c.what;
    EXPECT_EQ(result.text.value_or("(none)"), c.written) << c.what;
  }
}

TEST(WritePoints, RefusesWhatItCannotWriteAndSaysWhere) {
  const std::vector<CalibrationPoint> two{At(51, 20), At(153, 80)};
  const std::vector<CalibrationPoint> one{At(51, 20)};
  // Both points are at code 51, so their volts are equal, which a points list does not allow.
  const std::vector<CalibrationPoint> sameVolts{At(51, 20), At(51, 21)};
  const struct {
    const char* what;
    int input;
    std::string text;
    const std::vector<CalibrationPoint>& points;
    std::string error;
  } cases[] = {
      {"an inline table", 1, "name = \"a\"\nin1 = { gain = 2 }\n", two,
       "s.toml:2: in1 is written as an inline table; edit this input by hand"},
      {"dotted keys", 2, "name = \"a\"\n\nin2.gain = 2\nin2.offset = 1\n", two,
       "s.toml:3: in2 is written with dotted keys; edit this input by hand"},
      {"not a table", 1, "in1 = 3\n", two,
       "s.toml:1: in1 is written as something other than a table; edit this input by hand"},
      {"an array of tables", 1, "[[in1]]\ngain = 2\n", two,
       "s.toml:1: in1 is written as something other than a table; edit this input by hand"},
      {"a TOML error", 1, "[in1\n", two,
       "s.toml:1:5: Error while parsing table header: expected ']', saw '\\n'"},
      {"a result that would not load", 1, "[in1]\nofset = 2\n", two,
       "s.toml:2: unknown key \"ofset\" in [in1]"},
      {"two points at the same volts", 1, "", sameVolts,
       "s.toml:2: in1.points: the volts must rise from one pair to the next (1 after 1)"},
      {"one point", 2, "", one, "in2 needs two points or more; 1 taken"},
  };
  for (const auto& c : cases) {
    const WrittenText result = WritePoints(c.text, c.input, c.points, "s.toml");
    EXPECT_FALSE(result.text) << c.what;
    // Compares the whole list, so a refusal must give exactly one error, and a second message
    // about the same cause would fail.
    EXPECT_EQ(result.errors, std::vector<std::string>{c.error}) << c.what;
  }
}

// Goes the full way round: points to text, text to a loaded setup, then back to values. The volts
// in the text have 15 digits, as 128 / 51 = 2.50980392156863, so the values come back exactly only
// if the loaded scale places code 128 on that same number. If the two differed in the last digit,
// the value would be interpolated slightly off 21.53.
TEST(WritePoints, PointsAtWholeCodesGiveTheirValuesExactly) {
  const std::vector<CalibrationPoint> points{At(128, 21.53), At(200, 80.1)};
  const WrittenText result = WritePoints("", 1, points, "s.toml");
  ASSERT_TRUE(result.text);
  const LoadResult loaded = ParseSetup(*result.text, "s.toml");
  ASSERT_TRUE(loaded.setup);
  // Compared without a tolerance, since a calibrated code must return the very value entered for
  // it. Codes 128 and 200 are the first and last point, so both ends of the line are covered.
  EXPECT_EQ(loaded.setup->inputs[0].Value(128), 21.53);
  EXPECT_EQ(loaded.setup->inputs[0].Value(200), 80.1);
}

}  // namespace
}  // namespace volmira::setup
