// The calibration dialog with two points taken, saved as the picture of
// docs/setup.md (scripts/calibration-picture): input 1 under a first guess of
// its scale, a point at 1 V and one at 4 V, the sensor back at about 2.5 V.
// Usage: volmira_calibration_picture OUTPUT.png [fr]

#include <QApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <cstdio>
#include <memory>

#include "app/calibration_dialog.h"
#include "setup/setup.h"

namespace {

volmira::RunResult Reading(std::uint8_t code) {
  volmira::RunResult run;
  run.status = volmira::RunStatus::kOk;
  run.inputs = std::array<std::uint8_t, 2>{code, 0};
  return run;
}

void Take(volmira::CalibrationDialog& dialog, std::uint8_t code, const char* value) {
  for (std::size_t i = 0; i < volmira::CalibrationDialog::kRunsPerPoint; ++i) {
    dialog.AddRun(Reading(code));
  }
  dialog.findChild<QLineEdit*>(QStringLiteral("sensorValue"))->setText(QString::fromUtf8(value));
  dialog.findChild<QPushButton*>(QStringLiteral("takePoint"))->click();
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  if (argc < 2) {
    std::fputs("usage: volmira_calibration_picture OUTPUT.png [fr]\n", stderr);
    return 2;
  }
  const bool french = argc > 2 && QString::fromUtf8(argv[2]) == QStringLiteral("fr");
  const volmira::setup::LoadResult loaded = volmira::setup::ParseSetup(
      "[in1]\nname = \"Water temperature\"\nunit = \"\xc2\xb0"
      "C\"\ndecimals = 1\ngain = 20\n",
      "setup.toml");
  if (!loaded.setup) return 1;
  volmira::CalibrationDialog dialog(1,
                                    std::make_shared<const volmira::setup::Setup>(*loaded.setup));
  dialog.SetFrench(french);
  Take(dialog, 51, "20.4");
  Take(dialog, 204, french ? "79,6" : "79.6");
  dialog.AddRun(Reading(128));
  constexpr int kWidth = 480;
  constexpr int kHeight = 300;
  dialog.resize(kWidth, kHeight);
  dialog.show();
  QApplication::processEvents();
  if (!dialog.grab().save(QString::fromLocal8Bit(argv[1]))) {
    std::fprintf(stderr, "%s: cannot be saved\n", argv[1]);
    return 1;
  }
  return 0;
}
