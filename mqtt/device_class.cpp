/*
 * Checks a device class and unit against fixed tables and words a warning when they do not go
 * together. The class is looked for among the text classes, then among those with known units,
 * then among those known by name only; a class found in none of them gets a warning of its own.
 * Only a class with known units has its unit compared, and the warning then lists the units it
 * takes. Nothing is kept between calls.
 */
#include "mqtt/device_class.h"

#include <algorithm>
#include <array>
#include <vector>

namespace volmira::mqtt {

namespace {

// One table row. Both views point at string literals, so the table can be constexpr and needs no
// allocation.
struct DeviceClassUnits {
  std::string_view deviceClass;
  std::string_view units;  // separated by "|"; an empty one between two is "no unit"
};

// The numeric device classes a 0–5 V input plausibly measures, with the
// units Home Assistant's sensor integration accepts for each, spelt as it
// spells them ("μ" is the Greek letter mu, "₂" a subscript).
constexpr std::array<DeviceClassUnits, 22> kDeviceClasses{{
    {"atmospheric_pressure", "Pa|hPa|kPa|bar|cbar|mbar|mmHg|inHg|psi|inH₂O"},
    {"battery", "%"},
    {"carbon_dioxide", "ppm"},
    {"current", "A|mA"},
    {"distance", "mm|cm|m|km|in|ft|yd|mi|nmi"},
    {"energy", "J|kJ|MJ|GJ|mWh|Wh|kWh|MWh|GWh|TWh|cal|kcal|Mcal|Gcal"},
    {"frequency", "Hz|kHz|MHz|GHz"},
    {"humidity", "%"},
    {"illuminance", "lx"},
    {"irradiance", "W/m²|BTU/(h⋅ft²)"},
    {"moisture", "%"},
    {"power", "mW|W|kW|MW|GW|TW|BTU/h"},
    {"power_factor", "%|"},
    {"pressure", "Pa|hPa|kPa|bar|cbar|mbar|mmHg|inHg|psi|inH₂O"},
    {"signal_strength", "dB|dBm"},
    {"sound_pressure", "dB|dBA"},
    {"speed", "mm/d|mm/h|mm/s|m/s|km/h|in/d|in/h|in/s|ft/s|mph|kn|Beaufort"},
    {"temperature", "°C|°F|K"},
    {"voltage", "V|mV|μV|kV|MV"},
    {"volume_flow_rate", "m³/h|m³/min|m³/s|L/h|L/min|L/s|mL/s|ft³/min|gal/min"},
    {"weight", "μg|mg|g|kg|oz|lb|st"},
    {"wind_speed", "m/s|km/h|ft/s|mph|kn|Beaufort"},
}};

// Home Assistant's other numeric device classes: known, so nothing is said
// of them, but their units are not checked here.
constexpr std::array<std::string_view, 29> kUncheckedClasses{
    "apparent_power",
    "aqi",
    "area",
    "blood_glucose_concentration",
    "carbon_monoxide",
    "conductivity",
    "data_rate",
    "data_size",
    "duration",
    "energy_storage",
    "gas",
    "monetary",
    "nitrogen_dioxide",
    "nitrogen_monoxide",
    "nitrous_oxide",
    "ozone",
    "ph",
    "pm1",
    "pm10",
    "pm25",
    "precipitation",
    "precipitation_intensity",
    "reactive_power",
    "sulphur_dioxide",
    "volatile_organic_compounds",
    "volatile_organic_compounds_parts",
    "volume",
    "volume_storage",
    "water",
};

// Device classes whose states are not numbers: a value never fits them.
constexpr std::array<std::string_view, 3> kTextClasses{"date", "enum", "timestamp"};

// Splits at each "|" and keeps empty pieces: "%|" gives "%" and "", while "" alone gives one empty
// piece. The pieces are views into the text passed in, which must outlive them.
std::vector<std::string_view> Units(std::string_view units) {
  std::vector<std::string_view> split;
  for (std::size_t start = 0;;) {
    const std::size_t bar = units.find('|', start);
    // At the last piece `bar` is npos; the count is then far too large and substr cuts it to what
    // is left.
    split.push_back(units.substr(start, bar - start));
    if (bar == std::string_view::npos) return split;
    // After a trailing "|" `start` equals the size, which substr still allows: for "%|" it is 2
    // and the next piece is empty.
    start = bar + 1;
  }
}

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

}  // namespace

// Names and units are compared byte for byte: "Voltage" is an unknown class, and "v" is not a unit
// of "voltage".
std::optional<std::string> DeviceClassWarning(std::string_view deviceClass, std::string_view unit) {
  if (deviceClass.empty()) return std::nullopt;
  if (std::find(kTextClasses.begin(), kTextClasses.end(), deviceClass) != kTextClasses.end()) {
    return "the device class " + Quoted(deviceClass) +
           " is not for numbers: Home Assistant will refuse the value sensor";
  }
  const auto known =
      std::find_if(kDeviceClasses.begin(), kDeviceClasses.end(),
                   [&](const auto& entry) { return entry.deviceClass == deviceClass; });
  // No warning here does not mean that the unit fits, only that it was not looked at.
  if (known == kDeviceClasses.end() && std::find(kUncheckedClasses.begin(), kUncheckedClasses.end(),
                                                 deviceClass) != kUncheckedClasses.end()) {
    return std::nullopt;
  }
  if (known == kDeviceClasses.end()) {
    return "the device class " + Quoted(deviceClass) +
           " is not one this program knows: Home Assistant refuses a value sensor whose class it "
           "does not know, or whose unit does not fit it";
  }
  const std::vector<std::string_view> units = Units(known->units);
  // An empty unit passes only where the row has an empty piece, as "power_factor" does; "voltage"
  // without a unit is warned about.
  if (std::find(units.begin(), units.end(), unit) != units.end()) return std::nullopt;
  std::string accepted;
  for (const std::string_view each : units) {
    // An empty `accepted` marks the first unit. That holds because each piece adds some text, an
    // empty one the word "none": "power_factor" lists "%, none".
    if (!accepted.empty()) accepted += ", ";
    accepted += each.empty() ? "none" : std::string(each);
  }
  // The unit is quoted but a missing one is the bare word none, so that it does not read as a unit
  // of that name.
  return "the device class " + Quoted(deviceClass) + " does not take the unit " +
         (unit.empty() ? std::string("none") : Quoted(unit)) +
         ": Home Assistant will refuse the value sensor (it takes " + accepted + ")";
}

}  // namespace volmira::mqtt
