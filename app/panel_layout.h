#pragma once

// Where every control of the main window sits, in pixels of a 96 dpi screen
// inside the client area (Qt scales them, and the font, with the screen), and
// what it shows before start-up code runs.

#include <QColor>
#include <QRect>
#include <QSize>
#include <array>
#include <string_view>

namespace volmira::layout {

struct Placement {
  std::string_view name;
  QRect geometry;
  std::string_view initialText;
};

inline constexpr QSize kClientSize{203, 180};
inline constexpr QColor kBackground{0, 255, 255};  // aqua
inline constexpr std::string_view kFontFamily = "MS Sans Serif";
// Stands in where kFontFamily is missing, as it is on Linux: its captions are
// as wide as the laid-out labels, and its lines fit their 13 pixels. What
// fontconfig would pick instead may be wider or taller.
inline constexpr std::string_view kFontSubstitute = "Liberation Sans";
inline constexpr int kFontPixelSize = 11;
inline constexpr std::string_view kCaption = "Volmira";

// Output fields and their spin buttons, in output order; the fields' order is
// also the tab order, followed by the input fields.
inline constexpr std::array kOutputFields = {
    Placement{"Edit1", {40, 32, 17, 21}, "0"},
    Placement{"Edit2", {40, 64, 17, 21}, "1"},
    Placement{"Edit3", {40, 96, 17, 21}, "1"},
    Placement{"Edit4", {40, 128, 17, 21}, "1"},
};
inline constexpr std::array kSpinButtons = {
    Placement{"SpinButton1", {64, 32, 20, 25}, ""},
    Placement{"SpinButton2", {64, 64, 20, 25}, ""},
    Placement{"SpinButton3", {64, 96, 20, 25}, ""},
    Placement{"SpinButton4", {64, 128, 20, 25}, ""},
};
inline constexpr std::array kInputFields = {
    Placement{"Edit5", {136, 72, 33, 21}, ""},
    Placement{"Edit6", {136, 104, 33, 21}, ""},
};

struct LabelPlacement {
  Placement placement;
  QColor color;
};
inline constexpr QColor kBlack{0, 0, 0};
inline constexpr QColor kBlue{0, 0, 255};
inline constexpr std::array kLabels = {
    LabelPlacement{{"Label4", {16, 8, 32, 13}, "Label4"}, kBlack},
    LabelPlacement{{"Label3", {96, 32, 32, 13}, "Label3"}, kBlack},
    LabelPlacement{{"label1", {96, 72, 28, 13}, "label1"}, kBlue},
    LabelPlacement{{"Label2", {96, 104, 26, 13}, "voie2"}, kBlue},
};

// Outside the client area and hidden: the user cannot reach it, but its click
// still runs an exchange.
inline constexpr Placement kButton1{"Button1", {216, 64, 57, 25}, "val"};

inline constexpr std::string_view kMenuName = "anglais1";
inline constexpr std::string_view kEnglishItemName = "anglais";
inline constexpr std::string_view kFrenchItemName = "Francais2";

// Menu captions before any language is chosen.
inline constexpr std::string_view kMenuCaption = "Language";
inline constexpr std::string_view kEnglishItemCaption = "English";
inline constexpr std::string_view kFrenchItemCaption = "French";

}  // namespace volmira::layout
