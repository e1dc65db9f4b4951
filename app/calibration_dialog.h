#pragma once

// Calibrating one input against what its sensor sees: the user holds the
// sensor at a known value, types it and takes a point (the mean of the last
// few readings); with two points or more, Save writes them as the input's
// `points` into a setup file and hands the loaded setup on.

#include <QDialog>
#include <QString>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "exchange/run_result.h"
#include "setup/points_writer.h"
#include "setup/setup.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace volmira {

struct CalibrationTexts;

class CalibrationDialog : public QDialog {
  Q_OBJECT

 public:
  // The ok runs a point is the mean of.
  static constexpr std::size_t kRunsPerPoint = 5;
  // Asks for the file to save into, as QFileDialog::getSaveFileName does; an
  // empty path means cancelled.
  using SaveFileChooser =
      std::function<QString(QWidget* parent, const QString& caption, const QString& suggestedPath,
                            const QString& filter)>;

  // `input` is 1 or 2; `setup` the window's, none without one.
  CalibrationDialog(int input, std::shared_ptr<const setup::Setup> setup,
                    QWidget* parent = nullptr);
  ~CalibrationDialog() override;

  // Follows the window's language, the decimal comma with French.
  void SetFrench(bool french);
  // Replaces the toolkit's save dialog, for callers that cannot click in it.
  void SetSaveFileChooser(SaveFileChooser chooser);
  int Input() const { return input_; }

 public slots:
  // Each run of the exchange, as the window gets it.
  void AddRun(const volmira::RunResult& run);

 signals:
  // The file saved and loaded again: the window's setup from now on, with
  // what a recording's head names it by.
  void setupSaved(std::shared_ptr<const volmira::setup::Setup> setup, const QString& path,
                  const QString& sha256);

 private:
  void TakePoint();
  void RemovePoint();
  void Save();
  void ApplyTexts();
  void ShowLive();
  void ShowPoints();
  // What the message line says, in whichever language is chosen when.
  void SetMessage(std::function<QString()> message);
  QString Decimal(const std::string& text) const;
  QString ValueOf(std::uint8_t code) const;
  QString SuggestedPath() const;

  const int input_;
  std::shared_ptr<const setup::Setup> setup_;
  const CalibrationTexts* texts_;
  SaveFileChooser chooseFile_;
  std::deque<std::uint8_t> lastCodes_;  // of the last ok runs, the newest last
  std::size_t okRuns_ = 0;              // since the dialog opened, up to kRunsPerPoint
  std::optional<std::uint8_t> liveCode_;
  std::vector<setup::CalibrationPoint> points_;  // by volts
  // Gives the message line's text again in the other language on a switch.
  std::function<QString()> message_;

  QLabel* voltsCaption_ = nullptr;
  QLabel* volts_ = nullptr;
  QLabel* valueCaption_ = nullptr;
  QLabel* value_ = nullptr;
  QLabel* sensorCaption_ = nullptr;
  QLineEdit* sensor_ = nullptr;
  QPushButton* take_ = nullptr;
  QLabel* pointsCaption_ = nullptr;
  QListWidget* pointsList_ = nullptr;
  QPushButton* remove_ = nullptr;
  QLabel* messageLabel_ = nullptr;
  QPushButton* save_ = nullptr;
  QPushButton* close_ = nullptr;
};

}  // namespace volmira
