#pragma once

// The two columns of texts the language menu switches between. The English
// item reads "Englich" once English has been chosen. The texts are fixed
// wording: changing one, even that spelling, changes what the user reads and
// what a script driving the window by its captions looks for.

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
  // What assistive technology reads for the controls; %1 is the number of the
  // output or input.
  std::string_view outputName;  // Edit1 to Edit4
  std::string_view outputDescription;
  std::string_view inputName;  // Edit5, Edit6
  std::string_view inputDescription;
  std::string_view spinName;  // SpinButton1 to SpinButton4
  std::string_view spinDescription;
  std::string_view upArrowName;
  std::string_view downArrowName;
  std::string_view panelName;  // the background, which resumes the exchange
  std::string_view panelDescription;
  // The stop item while recording; %1 is the file's name.
  std::string_view stopRecordingFileAction;
  // What the data menu says of the exchange, each while it holds.
  std::string_view simulatedState;  // the backend plays the board itself
  std::string_view noBoardState;    // the last run found no board
  std::string_view pausedState;     // an edit stopped the timer
  // One item per raised alarm, and the heading of the desktop notifications
  // of alarms; %1 is the alarm's name.
  std::string_view alarmRaisedState;
  std::string_view alarmClearedNotice;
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
                                             false,
                                             "Output %1",
                                             "Numeric output %1, 0 or 1. A double-click toggles "
                                             "it; a change pauses the exchange.",
                                             "Input %1, volts",
                                             "Analogic input %1 of the board, in volts, read "
                                             "every second.",
                                             "Output %1 arrows",
                                             "Up sets output %1 to 1, down sets it to 0; both "
                                             "resume the exchange.",
                                             "Set output %1 to 1",
                                             "Set output %1 to 0",
                                             "Panel",
                                             "Click here or press F5 to resume the exchange.",
                                             "Stop recording %1",
                                             "Simulated board",
                                             "No board",
                                             "Paused \u2014 F5 resumes",
                                             "Alarm raised: %1",
                                             "Alarm cleared: %1"};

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
                                            true,
                                            "Sortie %1",
                                            "Sortie num\u00e9rique %1, 0 ou 1. Un double-clic "
                                            "l'inverse ; une modification suspend l'\u00e9change.",
                                            "Entr\u00e9e %1, volts",
                                            "Entr\u00e9e analogique %1 de la carte, en volts, lue "
                                            "chaque seconde.",
                                            "Fl\u00e8ches de la sortie %1",
                                            "Haut met la sortie %1 \u00e0 1, bas la met \u00e0 0 ; "
                                            "les deux reprennent l'\u00e9change.",
                                            "Mettre la sortie %1 \u00e0 1",
                                            "Mettre la sortie %1 \u00e0 0",
                                            "Panneau",
                                            "Cliquez ici ou appuyez sur F5 pour reprendre "
                                            "l'\u00e9change.",
                                            "Arr\u00eater l'enregistrement de %1",
                                            "Carte simul\u00e9e",
                                            "Pas de carte",
                                            "En pause \u2014 F5 reprend",
                                            "Alarme d\u00e9clench\u00e9e : %1",
                                            "Alarme lev\u00e9e : %1"};

}  // namespace volmira
