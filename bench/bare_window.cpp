// The toolkit's floor for row 4, and the empty window row 3 logs next to its
// figures: an empty main window of the panel's size, started the way the
// program starts. It stays open like the program unless told otherwise:
//   --first-paint  report the first paint and quit (row 3's log)
//   --text         show one line of text, which is what loads the font machinery
//   --tick         run an empty one-second precise timer, as the panel's exchange
//                  timer does with no board attached
//   --caret        give a line edit the focus, as the panel does, so its caret blinks

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QTimer>
#include <optional>
#include <string_view>

#include "app/main_window.h"
#include "app/panel_layout.h"
#include "bench/first_paint_probe.h"

int main(int argc, char* argv[]) {
  const auto has = [argc, argv](std::string_view flag) {
    for (int i = 1; i < argc; ++i) {
      if (flag == argv[i]) return true;
    }
    return false;
  };
  QApplication application(argc, argv);
  QMainWindow window;
  window.resize(volmira::layout::kClientSize);
  if (has("--text")) window.setCentralWidget(new QLabel(QStringLiteral("Volmira")));
  if (has("--caret")) {
    auto* field = new QLineEdit(QStringLiteral("0"));
    window.setCentralWidget(field);
    field->setFocus();
    field->selectAll();
  }
  QTimer tick;
  if (has("--tick")) {
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(volmira::TForm1::kTimer1Interval);
    QObject::connect(&tick, &QTimer::timeout, &tick, [] {});
    tick.start();
  }
  std::optional<volmira::bench::FirstPaintProbe> probe;
  if (has("--first-paint")) probe.emplace(window);
  window.show();
  return QApplication::exec();
}
