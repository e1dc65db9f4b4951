// The reference of row 3: the panel's controls built plainly, with the same
// geometry, font, colours and texts as the window shows at start-up, but with
// none of its logic (no device controller, no device notices, no timer, no
// handlers). Started next to the program, it leaves what our code adds to the
// toolkit's own cost of such a window.
//   --first-paint  report the first paint and quit

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QToolButton>
#include <array>
#include <optional>
#include <string_view>
#include <tuple>

#include "app/language_texts.h"
#include "app/panel_layout.h"
#include "bench/first_paint_probe.h"

namespace {

namespace layout = volmira::layout;

QString Text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

int main(int argc, char* argv[]) {
  bool firstPaint = false;
  for (int i = 1; i < argc; ++i)
    firstPaint = firstPaint || std::string_view(argv[i]) == "--first-paint";
  QApplication application(argc, argv);

  QMainWindow window;
  window.setWindowTitle(Text(layout::kCaption));
  QFont font(Text(layout::kFontFamily));
  font.setPixelSize(layout::kFontPixelSize);
  window.setFont(font);

  auto* area = new QWidget(&window);
  QPalette surface = area->palette();
  surface.setColor(QPalette::Window, layout::kBackground);
  area->setPalette(surface);
  area->setAutoFillBackground(true);
  window.setCentralWidget(area);

  // The labels as the program shows them once started: English, fitting
  // their text.
  const std::array labelTexts = {volmira::kEnglishTexts.Label4, volmira::kEnglishTexts.Label3,
                                 volmira::kEnglishTexts.label1, volmira::kEnglishTexts.Label2};
  for (std::size_t i = 0; i < layout::kLabels.size(); ++i) {
    const auto& [placement, color] = layout::kLabels[i];
    auto* label = new QLabel(Text(labelTexts[i]), area);
    label->setGeometry(placement.geometry);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->resize(label->sizeHint().width(), label->height());
  }

  auto* button = new QPushButton(Text(layout::kButton1.initialText), area);
  button->setGeometry(layout::kButton1.geometry);
  button->setFocusPolicy(Qt::NoFocus);
  button->hide();

  std::array<QLineEdit*, 4> outputs{};
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    outputs[i] = new QLineEdit(Text(layout::kOutputFields[i].initialText), area);
    outputs[i]->setGeometry(layout::kOutputFields[i].geometry);
    // Two arrows stacked in a holder, as the panel's spin buttons are.
    auto* holder = new QWidget(area);
    holder->setFocusPolicy(Qt::NoFocus);
    const QRect place = layout::kSpinButtons[i].geometry;
    holder->setGeometry(place);
    const int upHeight = place.height() / 2;
    for (const auto& [arrow, top, height] :
         {std::tuple{Qt::UpArrow, 0, upHeight},
          std::tuple{Qt::DownArrow, upHeight, place.height() - upHeight}}) {
      auto* tool = new QToolButton(holder);
      tool->setArrowType(arrow);
      tool->setFocusPolicy(Qt::NoFocus);
      tool->setMinimumSize(1, 1);
      tool->setIconSize(QSize(9, 6));
      tool->setGeometry(0, top, place.width(), height);
    }
  }
  for (const auto& placement : layout::kInputFields) {
    auto* field = new QLineEdit(area);
    field->setGeometry(placement.geometry);
  }

  QMenu* menu = window.menuBar()->addMenu(Text(layout::kMenuCaption));
  menu->addAction(Text(layout::kEnglishItemCaption));
  menu->addAction(Text(layout::kFrenchItemCaption));
  window.resize(layout::kClientSize.width(),
                layout::kClientSize.height() + window.menuBar()->sizeHint().height());

  outputs[0]->setFocus();
  outputs[0]->selectAll();

  std::optional<volmira::bench::FirstPaintProbe> probe;
  if (firstPaint) probe.emplace(window);
  window.show();
  return QApplication::exec();
}
