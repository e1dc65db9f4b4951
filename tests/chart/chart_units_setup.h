#pragma once

// Setups the chart's tests scale the inputs with, as a user writes them.

#include <QTest>
#include <memory>
#include <string>

#include "setup/setup.h"

namespace volmira::test {

// A level in % on input 1 (1 V is 20 %), a pressure in bar on input 2 (4 V is
// 8.75 bar): two units, so two axes.
inline const std::string kTwoUnits = R"(name = "tank"
[in1]
name = "Tank level"
unit = "%"
decimals = 1
points = [[0, 0], [5, 100]]
[in2]
name = "Pressure"
unit = "bar"
decimals = 2
gain = 2.5
offset = -1.25
)";

// Both in °C: one axis, from -50 to 100.
inline const std::string kOneUnit = R"([in1]
name = "Inside"
unit = "°C"
points = [[0, 0], [5, 100]]
[in2]
name = "Outside"
unit = "°C"
points = [[0, -50], [5, 50]]
)";

// Input 1 has no value above code 200 (an open wire); input 2 in volts.
inline const std::string kOpenWire = R"([in1]
unit = "V"
expression = "raw > 200 ? 0/0 : x"
)";

// The setup of `text`; a test that cannot parse it has a fault of its own.
inline std::shared_ptr<const setup::Setup> SetupOf(const std::string& text,
                                                   const char* name = "setup.toml") {
  setup::LoadResult loaded = setup::ParseSetup(text, name);
  if (!loaded.setup) {
    QTest::qFail(loaded.errors.empty() ? "no setup" : loaded.errors.front().c_str(), __FILE__,
                 __LINE__);
    return nullptr;
  }
  return std::make_shared<const setup::Setup>(std::move(*loaded.setup));
}

}  // namespace volmira::test
