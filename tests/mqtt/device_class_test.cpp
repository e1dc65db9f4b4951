#include "mqtt/device_class.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace volmira::mqtt {
namespace {

TEST(DeviceClassWarning, TakesTheUnitsHomeAssistantTakes) {
  const std::pair<const char*, const char*> accepted[] = {
      {"temperature", "°C"},
      // Known, their units not checked: nothing said rather than a warning
      // that may be untrue.
      {"ph", ""},
      {"gas", "m³"},
      {"volume", "L"},
      {"temperature", "°F"},
      {"temperature", "K"},
      {"pressure", "bar"},
      {"pressure", "mbar"},
      {"pressure", "hPa"},
      {"pressure", "kPa"},
      {"pressure", "Pa"},
      {"pressure", "psi"},
      {"pressure", "mmHg"},
      {"pressure", "inHg"},
      {"atmospheric_pressure", "hPa"},
      {"humidity", "%"},
      {"moisture", "%"},
      {"battery", "%"},
      {"voltage", "V"},
      {"voltage", "mV"},
      {"current", "A"},
      {"current", "mA"},
      {"power", "W"},
      {"power", "kW"},
      {"energy", "Wh"},
      {"energy", "kWh"},
      {"illuminance", "lx"},
      {"distance", "cm"},
      {"distance", "m"},
      {"frequency", "Hz"},
      {"power_factor", "%"},
      {"power_factor", ""},
      {"weight", "kg"},
      {"carbon_dioxide", "ppm"},
      // No device class: any unit, or none.
      {"", "furlongs"},
      {"", ""},
  };
  for (const auto& [deviceClass, unit] : accepted) {
    EXPECT_EQ(DeviceClassWarning(deviceClass, unit), std::nullopt) << deviceClass << " " << unit;
  }
}

TEST(DeviceClassWarning, SaysWhyHomeAssistantWouldRefuseTheSensor) {
  const struct {
    const char* deviceClass;
    const char* unit;
    const char* warning;
  } refused[] = {
      {"temperature", "C",
       "the device class \"temperature\" does not take the unit \"C\": Home Assistant will refuse "
       "the value sensor (it takes °C, °F, K)"},
      // Units are compared exactly, as Home Assistant does.
      {"pressure", "Bar",
       "the device class \"pressure\" does not take the unit \"Bar\": Home Assistant will refuse "
       "the value sensor (it takes Pa, hPa, kPa, bar, cbar, mbar, mmHg, inHg, psi, inH₂O)"},
      {"humidity", "",
       "the device class \"humidity\" does not take the unit none: Home Assistant will refuse the "
       "value sensor (it takes %)"},
      {"voltage", "volts",
       "the device class \"voltage\" does not take the unit \"volts\": Home Assistant will refuse "
       "the value sensor (it takes V, mV, μV, kV, MV)"},
      {"power_factor", "ratio",
       "the device class \"power_factor\" does not take the unit \"ratio\": Home Assistant will "
       "refuse the value sensor (it takes %, none)"},
      {"Temperature", "°C",
       "the device class \"Temperature\" is not one this program knows: Home Assistant refuses a "
       "value sensor whose class it does not know, or whose unit does not fit it"},
      {"thermistor", "°C",
       "the device class \"thermistor\" is not one this program knows: Home Assistant refuses a "
       "value sensor whose class it does not know, or whose unit does not fit it"},
      {"enum", "",
       "the device class \"enum\" is not for numbers: Home Assistant will refuse the value "
       "sensor"},
      {"timestamp", "",
       "the device class \"timestamp\" is not for numbers: Home Assistant will refuse the "
       "value sensor"},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(DeviceClassWarning(c.deviceClass, c.unit), std::optional<std::string>(c.warning))
        << c.deviceClass << " " << c.unit;
  }
}

}  // namespace
}  // namespace volmira::mqtt
