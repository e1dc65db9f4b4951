#pragma once

// The two columns of texts the language menu switches between. The English
// item reads "Englich" once English has been chosen: that is the program's
// own wording and users may know it, so it stays.

#include <string_view>

namespace volmira {

struct LanguageTexts {
  std::string_view label1;     // beside Edit5
  std::string_view Label2;     // beside Edit6
  std::string_view Label3;     // heading of the input column
  std::string_view Label4;     // heading of the output column
  std::string_view anglais;    // menu item that selects English
  std::string_view Francais2;  // menu item that selects French
  std::string_view anglais1;   // the top-level menu
  std::string_view dataMenu;   // the recording menu
  std::string_view recordAction;
  std::string_view stopRecordingAction;
  std::string_view recordDialogTitle;  // the save dialog of recordAction
  std::string_view recordFileFilter;
  std::string_view chartAction;
  bool french;  // for the windows that keep their own texts
};

inline constexpr LanguageTexts kEnglishTexts{"input1",
                                             "input2",
                                             "Analogic input",
                                             "Numeric output",
                                             "Englich",
                                             "French",
                                             "Language",
                                             "Data",
                                             "Record to file\u2026",
                                             "Stop recording",
                                             "Record to file",
                                             "CSV files (*.csv)",
                                             "Chart",
                                             false};

inline constexpr LanguageTexts kFrenchTexts{"voie1",
                                            "voie2",
                                            "Entr\u00e9es analogiques",
                                            "Sorties num\u00e9riques",
                                            "Anglais",
                                            "Francais",
                                            "Langage",
                                            "Donn\u00e9es",
                                            "Enregistrer dans un fichier\u2026",
                                            "Arr\u00eater l'enregistrement",
                                            "Enregistrer dans un fichier",
                                            "Fichiers CSV (*.csv)",
                                            "Graphique",
                                            true};

}  // namespace volmira
