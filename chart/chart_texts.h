#pragma once

// Every text the chart window shows, in English and in French. UTF-8.

#include <array>
#include <string_view>

namespace volmira {

struct ChartTexts {
  std::string_view title;
  std::array<std::string_view, 2> inputs;  // legend and readouts
  std::array<std::string_view, 5> spans;   // 1 min, 10 min, 1 h, 24 h, all
  std::string_view spanLabel;
  std::string_view live;
  std::string_view liveTip;
  std::string_view open;
  std::string_view save;
  std::string_view sourceLive;
  std::string_view sourceLiveRecording;  // %1: the file the panel records to
  std::string_view sourceRecording;      // %1: the file's name
  std::string_view latest;
  std::string_view minimum;
  std::string_view mean;
  std::string_view maximum;
  std::string_view nothingInView;
  std::string_view noRuns;
  std::string_view openCaption;
  std::string_view recordingFilter;
  std::string_view saveCaption;
  std::string_view pictureFilter;
  std::string_view openFailed;  // %1: the file's name, %2: what is wrong
  std::string_view saveFailed;  // %1: the file's name, %2: why
  std::string_view atLine;      // %1: the line number, %2: what is wrong there
  // What is wrong with a file, in the order of CsvProblem.
  std::string_view unreadable;  // %1: the system's words
  std::string_view binary;
  std::string_view wrongHeader;  // %1: the header expected
  std::string_view fieldCount;   // %1: the number of fields, %2: the header's
  std::string_view badValue;     // %1: the column, %2: its text
  std::string_view badStatus;    // %1: the text
  std::string_view inputsMismatch;
  std::string_view openQuote;
  std::string_view notRegularFile;
  // After the source of a recording whose end was cut.
  std::string_view cutLastLine;     // %1: the rows kept, when the language says "rows"
  std::string_view cutLastLineOne;  // %1: the rows kept, when it says "row"
  std::string_view cutBeforeHeader;
  std::string_view loading;  // %1: the file's name
  std::string_view cancel;
  std::string_view chartName;     // the chart's accessible name
  std::string_view summarySpan;   // %1: the span, as "10 min"
  std::string_view zoneCaption;   // %1: the UTC offsets, as "UTC+09:00"
  std::string_view days;          // %1: a number of days
  std::string_view pictureRange;  // %1, %2: first and last time, %3: UTC offsets
  std::string_view pictureEnding;
  // With a setup.
  std::string_view noValueInView;
  std::string_view applySetup;
  std::string_view applySetupTip;
  std::string_view setupCaption;
  std::string_view setupFilter;
  std::string_view scaledWith;       // %1: the setup file's name
  std::string_view setupFailed;      // %1: the setup file's name, %2: the loader's errors
  std::string_view headSetupFailed;  // %1: the recording's name, %2: the loader's errors
};

inline constexpr ChartTexts kEnglishChartTexts{
    "Volmira \u2014 Chart",
    {"Input 1", "Input 2"},
    {"1 min", "10 min", "1 h", "24 h", "All"},
    "Span:",
    "Live",
    "Follow the newest run",
    "Open recording\u2026",
    "Save picture\u2026",
    "Live",
    "Live \u2014 recording %1",
    "Recording %1 (read-only)",
    "latest",
    "min",
    "mean",
    "max",
    "no voltage in view",
    "No runs yet",
    "Open recording",
    "Recordings (*.csv);;All files (*)",
    "Save picture",
    "Pictures (*.png *.jpg *.jpeg *.svg);;PNG (*.png);;JPEG (*.jpg *.jpeg);;SVG (*.svg)",
    "%1 cannot be opened as a recording.\n\n%2\n\nNothing has been loaded.",
    "The picture could not be saved to %1.\n\n%2",
    "Line %1: %2",
    "the file cannot be read: %1",
    "binary data; this is not a text file",
    "expected the header line %1; this is not a recording",
    "%1 fields instead of %2",
    "%1 is not a valid value: \u201c%2\u201d",
    "unknown status \u201c%1\u201d",
    "the inputs do not go with the status: an ok row has both, others none",
    "a quoted field is never closed",
    "not a regular file; a folder, a pipe or a device is not a recording",
    "last line cut; %1 rows kept",
    "last line cut; %1 row kept",
    "the file ends before its header; opened empty",
    "Loading %1\u2026",
    "Cancel",
    "Chart of both inputs",
    "Span %1",
    "Local time (%1)",
    "%1 d",
    "%1 to %2, local time (%3)",
    "the name must end in .png, .jpg, .jpeg or .svg: PNG, JPEG or SVG",
    "no value in view",
    "Apply setup\u2026",
    "Show the recording's inputs as a setup file scales them, from their raw codes",
    "Apply setup",
    "Setups (*.toml);;All files (*)",
    "scaled with %1",
    "The setup %1 cannot be applied.\n\n%2\n\nNothing has been changed.",
    "The setup in the head of %1 does not load; its inputs are shown in volts.\n\n%2",
};

inline constexpr ChartTexts kFrenchChartTexts{
    "Volmira \u2014 Graphique",
    {"Voie 1", "Voie 2"},
    {"1 min", "10 min", "1 h", "24 h", "Tout"},
    "Dur\u00e9e :",
    "Direct",
    "Suivre la derni\u00e8re mesure",
    "Ouvrir un enregistrement\u2026",
    "Enregistrer l\u2019image\u2026",
    "En direct",
    "En direct \u2014 enregistrement de %1",
    "Enregistrement %1 (lecture seule)",
    "derni\u00e8re",
    "min",
    "moyenne",
    "max",
    "aucune tension affich\u00e9e",
    "Pas encore de mesure",
    "Ouvrir un enregistrement",
    "Enregistrements (*.csv);;Tous les fichiers (*)",
    "Enregistrer l\u2019image",
    "Images (*.png *.jpg *.jpeg *.svg);;PNG (*.png);;JPEG (*.jpg *.jpeg);;SVG (*.svg)",
    "%1 ne peut pas \u00eatre ouvert comme enregistrement.\n\n%2\n\nRien n\u2019a \u00e9t\u00e9 "
    "charg\u00e9.",
    "L\u2019image n\u2019a pas pu \u00eatre enregistr\u00e9e dans %1.\n\n%2",
    "Ligne %1 : %2",
    "le fichier ne peut pas \u00eatre lu : %1",
    "donn\u00e9es binaires ; ce n\u2019est pas un fichier texte",
    "la ligne d\u2019en-t\u00eate %1 \u00e9tait attendue ; ce n\u2019est pas un "
    "enregistrement",
    "%1 champs au lieu de %2",
    "%1 n\u2019a pas une valeur valable : \u00ab %2 \u00bb",
    "\u00e9tat inconnu \u00ab %1 \u00bb",
    "les entr\u00e9es ne vont pas avec l\u2019\u00e9tat : une ligne ok a les deux, les "
    "autres aucune",
    "un champ entre guillemets n\u2019est jamais ferm\u00e9",
    "ce n\u2019est pas un fichier ordinaire ; un dossier, un tube ou un p\u00e9riph\u00e9rique "
    "n\u2019est pas un enregistrement",
    "derni\u00e8re ligne coup\u00e9e ; %1 lignes gard\u00e9es",
    "derni\u00e8re ligne coup\u00e9e ; %1 ligne gard\u00e9e",
    "le fichier s\u2019arr\u00eate avant son en-t\u00eate ; ouvert vide",
    "Chargement de %1\u2026",
    "Annuler",
    "Graphique des deux voies",
    "Dur\u00e9e %1",
    "Heure locale (%1)",
    "%1 j",
    "du %1 au %2, heure locale (%3)",
    "le nom doit finir par .png, .jpg, .jpeg ou .svg : PNG, JPEG ou SVG",
    "aucune valeur affich\u00e9e",
    "Appliquer une configuration\u2026",
    "Montrer les voies de l\u2019enregistrement \u00e0 l\u2019\u00e9chelle d\u2019un fichier "
    "de configuration, depuis leurs codes bruts",
    "Appliquer une configuration",
    "Configurations (*.toml);;Tous les fichiers (*)",
    "mis \u00e0 l\u2019\u00e9chelle avec %1",
    "La configuration %1 ne peut pas \u00eatre appliqu\u00e9e.\n\n%2\n\nRien n\u2019a "
    "\u00e9t\u00e9 chang\u00e9.",
    "La configuration en t\u00eate de %1 ne se charge pas ; ses voies sont montr\u00e9es en "
    "volts.\n\n%2",
};

}  // namespace volmira
