// The chart window on a recording of a simulated board: a sine on input 1, a
// ramp on input 2, and the board unplugged for five minutes. Writes the
// recording to the file named on the command line, then opens it as a user
// would. scripts/chart-screenshot takes the README's picture of it. With a
// second file name, saves the window's picture there (.png, .jpg or .svg)
// instead of staying open.

#include <QApplication>
#include <cmath>
#include <fstream>
#include <string>

#include "chart/chart_window.h"
#include "recording/csv_format.h"

int main(int argc, char* argv[]) {
  using namespace std::chrono;
  using namespace std::chrono_literals;
  QApplication application(argc, argv);
  if (argc < 2) return 2;

  const volmira::RecordingClock clock{steady_clock::time_point(1h), sys_days(2026y / 12 / 16) + 9h};
  std::string text = volmira::FormatHead({"volmira chart demo", "interval: 1 s"});
  for (int s = 0; s < 3600; ++s) {
    volmira::RunResult run;
    run.startedAt = clock.wall + seconds(s);
    run.startedSteady = clock.steady + seconds(s);
    run.outputs = std::uint8_t{0x0E};
    if (s >= 2100 && s < 2400) {
      run.status = volmira::RunStatus::kNoBoard;
    } else {
      run.status = volmira::RunStatus::kOk;
      const double sine = 127.5 + 100.0 * std::sin(s * 2.0 * M_PI / 900.0);
      run.inputs = std::array<std::uint8_t, 2>{static_cast<std::uint8_t>(std::lround(sine)),
                                               static_cast<std::uint8_t>(s * 255 / 1200 % 256)};
    }
    text += volmira::FormatRow(volmira::RowOfRun(run, clock));
  }
  std::ofstream(argv[1], std::ios::binary) << text;

  volmira::ChartWindow window;
  if (!window.LoadRecording(QString::fromLocal8Bit(argv[1]))) return 1;
  window.resize(900, 500);
  window.show();
  if (argc >= 3) {
    const QString problem = window.SavePictureTo(QString::fromLocal8Bit(argv[2]));
    if (!problem.isEmpty()) qWarning("%s", qPrintable(problem));
    return problem.isEmpty() ? 0 : 1;
  }
  return QApplication::exec();
}
