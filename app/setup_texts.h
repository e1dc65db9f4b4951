#pragma once

// The window's texts about the setup, in its two languages, beside the
// panel's own (language_texts.h): the same fixed wording for a script that
// looks for them.

#include <string_view>

namespace volmira {

struct SetupTexts {
  std::string_view openSetupAction;  // in the data menu
  // In the data menu too; %1 is the input's number.
  std::string_view calibrateInputAction;
  std::string_view openSetupDialogTitle;
  std::string_view setupFileFilter;
  // A recording keeps the setup it started with, head and columns alike.
  std::string_view stopRecordingFirst;
  // Above the loader's errors; %1 is the file.
  std::string_view setupNotUsed;
  // Above the loader's warnings about a file in use now; %1 is the file.
  std::string_view setupWarnings;
  // An input's tip where its scale gives no number for the code read.
  std::string_view noValue;
};

inline constexpr SetupTexts kEnglishSetupTexts{
    "Open setup\u2026",
    "Calibrate input %1\u2026",
    "Open setup",
    "Setup files (*.toml)",
    "Stop recording first: a recording keeps the setup it started with.",
    "The setup %1 cannot be used:",
    "The setup %1 is in use, with warnings:",
    "no value",
};

inline constexpr SetupTexts kFrenchSetupTexts{
    "Ouvrir une configuration\u2026",
    "\u00c9talonner l'entr\u00e9e %1\u2026",
    "Ouvrir une configuration",
    "Fichiers de configuration (*.toml)",
    "Arr\u00eatez d'abord l'enregistrement : il garde la configuration avec laquelle il a "
    "commenc\u00e9.",
    "La configuration %1 ne peut pas \u00eatre utilis\u00e9e :",
    "La configuration %1 est utilis\u00e9e, avec des avertissements :",
    "pas de valeur",
};

inline const SetupTexts& SetupTextsIn(bool french) {
  return french ? kFrenchSetupTexts : kEnglishSetupTexts;
}

}  // namespace volmira
