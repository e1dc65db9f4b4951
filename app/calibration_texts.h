#pragma once

// The calibration dialog's words, in the window's two languages. %1, %2 are
// filled in as each text says.

#include <string_view>

namespace volmira {

struct CalibrationTexts {
  std::string_view title;        // %1: the input's number
  std::string_view voltsLabel;   // before the live volts
  std::string_view valueLabel;   // before the live value
  std::string_view noReading;    // the last run read nothing
  std::string_view noScale;      // the input has no scale: its value is the volts
  std::string_view noValue;      // the scale gives no number for the code
  std::string_view sensorLabel;  // before the field for the value the sensor sees
  std::string_view sensorPlaceholder;
  std::string_view takePoint;
  std::string_view pointsLabel;
  std::string_view point;  // %1: volts, %2: value
  std::string_view removePoint;
  std::string_view save;
  std::string_view close;
  std::string_view saveTitle;  // the file chooser's caption
  std::string_view saveFilter;
  std::string_view waiting;    // %1: ok runs so far, %2: those needed
  std::string_view noText;     // Take point with an empty field
  std::string_view badText;    // %1: what was typed
  std::string_view tooClose;   // %1: volts, %2: value of the point already taken
  std::string_view taken;      // %1: volts, %2: value
  std::string_view twoNeeded;  // fewer than two points
  std::string_view saved;      // %1: the file
  std::string_view notSaved;   // %1: the reasons, one a line
};

inline constexpr CalibrationTexts kEnglishCalibrationTexts{
    "Calibrate input %1",
    "Volts now:",
    "Value now:",
    "no reading",
    "no scale yet",
    "no value",
    "The sensor sees:",
    "the value, e.g. 21.5",
    "Take point",
    "Points taken:",
    "%1 V \u2192 %2",
    "Remove point",
    "Save\u2026",
    "Close",
    "Save the calibration into a setup file",
    "Setup files (*.toml)",
    "Waiting for readings: %1 of %2.",
    "Type the value the sensor sees now, then take the point.",
    "\u201c%1\u201d is not a number: type the value the sensor sees, e.g. 21.5.",
    "Within 1 code of the point at %1 V (%2): bring the sensor to another value first.",
    "Point taken at %1 V: %2.",
    "Take a second point to save.",
    "Saved into %1.",
    "Not saved:\n%1"};

inline constexpr CalibrationTexts kFrenchCalibrationTexts{
    "\u00c9talonner l\u2019entr\u00e9e %1",
    "Volts actuels\u00a0:",
    "Valeur actuelle\u00a0:",
    "pas de mesure",
    "pas encore d\u2019\u00e9chelle",
    "pas de valeur",
    "Le capteur voit\u00a0:",
    "la valeur, par ex. 21,5",
    "Prendre le point",
    "Points pris\u00a0:",
    "%1 V \u2192 %2",
    "Retirer le point",
    "Enregistrer\u2026",
    "Fermer",
    "Enregistrer l\u2019\u00e9talonnage dans un fichier de r\u00e9glages",
    "Fichiers de r\u00e9glages (*.toml)",
    "En attente de mesures\u00a0: %1 sur %2.",
    "Tapez la valeur que voit le capteur, puis prenez le point.",
    "\u00ab\u00a0%1\u00a0\u00bb n\u2019est pas un nombre\u00a0: tapez la valeur que voit le "
    "capteur, par ex. 21,5.",
    "\u00c0 1 code ou moins du point \u00e0 %1 V (%2)\u00a0: amenez d\u2019abord le capteur "
    "\u00e0 une autre valeur.",
    "Point pris \u00e0 %1 V\u00a0: %2.",
    "Prenez un deuxi\u00e8me point pour enregistrer.",
    "Enregistr\u00e9 dans %1.",
    "Non enregistr\u00e9\u00a0:\n%1"};

}  // namespace volmira
