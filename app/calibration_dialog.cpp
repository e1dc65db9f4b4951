/*
 * Collects calibration points for one input and saves them into a setup file. AddRun keeps a
 * sliding window of the newest ok codes; TakePoint pairs that window's mean with the typed sensor
 * value and inserts the point in ascending order of code. Save writes the points, reads the file
 * back, and replaces setup_ and emits setupSaved only when both steps gave no error. The labels,
 * the list and the message line are rebuilt from the dialog's state through texts_, so a language
 * switch keeps the points and the readings.
 */
#include "app/calibration_dialog.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <stdexcept>

#include "app/calibration_texts.h"
#include "app/qt_text.h"
#include "exchange/report.h"
#include "recording/csv_format.h"
#include "setup/setup_reading.h"

namespace volmira {
namespace {

struct SavedSetup {
  std::shared_ptr<const setup::Setup> setup;
  std::string sha256;
  std::vector<std::string> errors;
};

// The file just written, read once for the setup and the hash a recording's
// head names it by.
SavedSetup ReadSavedSetup(const std::filesystem::path& path) {
  setup::ReadSetup read = setup::ReadSetupFile(path);
  return {std::move(read.setup), std::move(read.sha256), std::move(read.errors)};
}

// Uses the bytes Qt itself encodes file names to, so that the standard library is handed the name
// in the form Qt's own file calls use.
std::filesystem::path FileSystemPath(const QString& path) {
  return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// A number as typed: "." always, "," too where the window writes it so.
std::optional<double> TypedNumber(QString text, bool decimalComma) {
  text = text.trimmed();
  // With decimalComma "21,5" becomes "21.5". Without it the comma stays, parsing stops there and
  // the text is refused.
  if (decimalComma) text.replace(QLatin1Char(','), QLatin1Char('.'));
  const std::string bytes = text.toStdString();
  double value = 0;
  // from_chars ignores the locale, so "." is the decimal separator whatever the system's language.
  const auto [end, error] = std::from_chars(bytes.data(), bytes.data() + bytes.size(), value);
  // The whole text must be consumed, or "21.5 C" would pass as 21.5. from_chars also accepts "inf"
  // and "nan", which the finite check turns away.
  if (bytes.empty() || error != std::errc{} || end != bytes.data() + bytes.size() ||
      !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

CalibrationDialog::CalibrationDialog(int input, std::shared_ptr<const setup::Setup> setup,
                                     QWidget* parent)
    : QDialog(parent),
      input_(input),
      setup_(std::move(setup)),
      texts_(&kEnglishCalibrationTexts),
      chooseFile_([](QWidget* owner, const QString& caption, const QString& suggestedPath,
                     const QString& filter) {
        return QFileDialog::getSaveFileName(owner, caption, suggestedPath, filter);
      }) {
  // input_ - 1 later indexes the run's inputs and the setup's inputs unchecked, so any other
  // number has to stop here.
  if (input != 1 && input != 2) throw std::invalid_argument("the board has inputs 1 and 2");
  setObjectName(QStringLiteral("calibrationDialog%1").arg(input));

  voltsCaption_ = new QLabel(this);
  volts_ = new QLabel(this);
  volts_->setTextFormat(Qt::PlainText);
  volts_->setObjectName(QStringLiteral("liveVolts"));
  valueCaption_ = new QLabel(this);
  value_ = new QLabel(this);
  value_->setTextFormat(Qt::PlainText);
  value_->setObjectName(QStringLiteral("liveValue"));
  sensorCaption_ = new QLabel(this);
  sensor_ = new QLineEdit(this);
  sensor_->setObjectName(QStringLiteral("sensorValue"));
  sensorCaption_->setBuddy(sensor_);
  take_ = new QPushButton(this);
  take_->setObjectName(QStringLiteral("takePoint"));
  // Enter in the sensor field takes the point, so a series of points can be typed without the
  // mouse.
  take_->setDefault(true);
  pointsCaption_ = new QLabel(this);
  pointsList_ = new QListWidget(this);
  pointsList_->setObjectName(QStringLiteral("points"));
  pointsCaption_->setBuddy(pointsList_);
  remove_ = new QPushButton(this);
  remove_->setObjectName(QStringLiteral("removePoint"));
  // Buttons in a QDialog are auto-default and would take over Enter when focused. Switching that
  // off here, and for save and close below, leaves Enter with take_.
  remove_->setAutoDefault(false);
  remove_->setEnabled(false);
  messageLabel_ = new QLabel(this);
  messageLabel_->setTextFormat(Qt::PlainText);
  messageLabel_->setObjectName(QStringLiteral("calibrationMessage"));
  messageLabel_->setWordWrap(true);
  save_ = new QPushButton(this);
  save_->setObjectName(QStringLiteral("savePoints"));
  save_->setAutoDefault(false);
  save_->setEnabled(false);
  close_ = new QPushButton(this);
  close_->setObjectName(QStringLiteral("closeCalibration"));
  close_->setAutoDefault(false);

  auto* form = new QFormLayout;
  form->addRow(voltsCaption_, volts_);
  form->addRow(valueCaption_, value_);
  auto* sensorRow = new QHBoxLayout;
  sensorRow->addWidget(sensor_, 1);
  sensorRow->addWidget(take_);
  form->addRow(sensorCaption_, sensorRow);
  auto* pointsRow = new QHBoxLayout;
  pointsRow->addWidget(pointsList_, 1);
  auto* pointsButtons = new QVBoxLayout;
  pointsButtons->addWidget(remove_);
  pointsButtons->addStretch(1);
  pointsRow->addLayout(pointsButtons);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(save_);
  buttons->addWidget(close_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(pointsCaption_);
  layout->addLayout(pointsRow, 1);
  layout->addWidget(messageLabel_);
  layout->addLayout(buttons);

  connect(take_, &QPushButton::clicked, this, &CalibrationDialog::TakePoint);
  connect(remove_, &QPushButton::clicked, this, &CalibrationDialog::RemovePoint);
  connect(save_, &QPushButton::clicked, this, &CalibrationDialog::Save);
  connect(close_, &QPushButton::clicked, this, &QDialog::reject);
  connect(pointsList_, &QListWidget::currentRowChanged, this,
          [this](int row) { remove_->setEnabled(row >= 0); });

  // Must be set before ApplyTexts, which calls message_: an empty std::function would throw.
  message_ = [this] { return ToQString(texts_->waiting).arg(okRuns_).arg(kRunsPerPoint); };
  ApplyTexts();
}

CalibrationDialog::~CalibrationDialog() = default;

void CalibrationDialog::SetFrench(bool french) {
  // The pointer doubles as the language flag: Decimal and TakePoint compare it with the French
  // table to choose the decimal comma.
  texts_ = french ? &kFrenchCalibrationTexts : &kEnglishCalibrationTexts;
  ApplyTexts();
}

void CalibrationDialog::SetSaveFileChooser(SaveFileChooser chooser) {
  chooseFile_ = std::move(chooser);
}

void CalibrationDialog::AddRun(const RunResult& run) {
  if (run.status != RunStatus::kOk || !run.inputs) {
    // Only the live reading goes. The collected codes and their count stay, so three ok runs, a
    // failed one and two more ok runs still make up a full point.
    liveCode_.reset();
    ShowLive();
    return;
  }
  liveCode_ = (*run.inputs)[static_cast<std::size_t>(input_ - 1)];
  lastCodes_.push_back(*liveCode_);
  // Keeps the newest kRunsPerPoint codes: the sixth push drops the first code.
  if (lastCodes_.size() > kRunsPerPoint) lastCodes_.pop_front();
  // The count stops at kRunsPerPoint, so once the window is full further runs leave the message
  // line alone and a "taken" or "saved" text stays readable.
  if (okRuns_ < kRunsPerPoint) {
    ++okRuns_;
    if (okRuns_ < kRunsPerPoint) {
      SetMessage([this] { return ToQString(texts_->waiting).arg(okRuns_).arg(kRunsPerPoint); });
    } else {
      SetMessage([this] { return ToQString(texts_->noText); });
    }
  }
  ShowLive();
}

void CalibrationDialog::TakePoint() {
  // Past this check lastCodes_ holds exactly kRunsPerPoint codes, which the count given to
  // MeanCode below relies on.
  if (okRuns_ < kRunsPerPoint) {
    SetMessage(
        [this, runs = okRuns_] { return ToQString(texts_->waiting).arg(runs).arg(kRunsPerPoint); });
    return;
  }
  const QString typed = sensor_->text();
  if (typed.trimmed().isEmpty()) {
    SetMessage([this] { return ToQString(texts_->noText); });
    return;
  }
  const auto value = TypedNumber(typed, texts_ == &kFrenchCalibrationTexts);
  if (!value) {
    SetMessage([this, typed] { return ToQString(texts_->badText).arg(typed.trimmed()); });
    return;
  }
  // The 32-bit start value makes the addition run in 32 bits; five codes of 255 give 1275, too
  // much for the codes' own 8-bit type. Sum and count are kept apart so that the mean is never
  // rounded.
  const auto sum = std::accumulate(lastCodes_.begin(), lastCodes_.end(), std::uint32_t{0});
  const setup::MeanCode code{sum, static_cast<std::uint32_t>(kRunsPerPoint)};
  for (const setup::CalibrationPoint& taken : points_) {
    // |a/n - b/m| <= 1 code, in integers.
    const auto a = static_cast<std::int64_t>(code.sum) * taken.code.count;
    const auto b = static_cast<std::int64_t>(taken.code.sum) * code.count;
    // With five runs each, sums 500 and 505 give 2500 and 2525: the difference 25 equals 5 * 5, so
    // the point is refused. A sum of 506 gives 30 and passes.
    if (std::abs(a - b) <= static_cast<std::int64_t>(code.count) * taken.code.count) {
      // The message outlives this loop and the point may be removed meanwhile, so it holds a copy,
      // not the reference into points_.
      const setup::CalibrationPoint near = taken;
      SetMessage([this, near] {
        return ToQString(texts_->tooClose)
            .arg(Decimal(setup::MeanVoltsText(near.code)), Decimal(ValueText(near.value)));
      });
      return;
    }
  }
  const setup::CalibrationPoint point{code, *value};
  const auto at =
      std::find_if(points_.begin(), points_.end(), [&code](const setup::CalibrationPoint& taken) {
        // Compares the means by cross-multiplying, without division. The new point goes before the
        // first larger one: with sums 500 and 700 taken, 600 lands between them. Equal means can't
        // get here, as the loop above refuses them.
        return std::uint64_t{code.sum} * taken.code.count <
               std::uint64_t{taken.code.sum} * code.count;
      });
  points_.insert(at, point);
  // Cleared only on success, so a refused entry stays in the field to be corrected, and the next
  // point needs a value typed anew.
  sensor_->clear();
  ShowPoints();
  SetMessage([this, point] {
    return ToQString(texts_->taken)
        .arg(Decimal(setup::MeanVoltsText(point.code)), Decimal(ValueText(point.value)));
  });
}

void CalibrationDialog::RemovePoint() {
  const int row = pointsList_->currentRow();
  // List rows and points_ indexes match because ShowPoints adds one item per point in order. The
  // row is -1 when nothing is selected.
  if (row < 0 || row >= static_cast<int>(points_.size())) return;
  points_.erase(points_.begin() + row);
  ShowPoints();
}

void CalibrationDialog::Save() {
  if (points_.size() < 2) {
    SetMessage([this] { return ToQString(texts_->twoNeeded); });
    return;
  }
  const QString suggested = SuggestedPath();
  // The user's own setup folder may not exist yet; the chooser opens in it.
  QDir().mkpath(QFileInfo(suggested).absolutePath());
  const QString path =
      chooseFile_(this, ToQString(texts_->saveTitle), suggested, ToQString(texts_->saveFilter));
  // Cancelling leaves the points, the setup and the message as they were.
  if (path.isEmpty()) return;

  std::vector<std::string> errors = setup::SavePoints(FileSystemPath(path), input_, points_);
  SavedSetup saved;
  // Reads back only what was written without error; problems found in reading are then reported
  // the same way as problems in writing.
  if (errors.empty()) {
    saved = ReadSavedSetup(FileSystemPath(path));
    errors = std::move(saved.errors);
  }
  // A missing setup counts as a failure even without a reason given. setup_ and points_ stay
  // untouched, so the user can save again.
  if (!errors.empty() || !saved.setup) {
    QStringList lines;
    for (const std::string& error : errors) lines << QString::fromStdString(error);
    SetMessage([this, lines] { return ToQString(texts_->notSaved).arg(lines.join('\n')); });
    return;
  }
  // Replaced before ShowLive, so that the live value is already computed with the new scale. The
  // signal goes out last, when the dialog itself is up to date.
  setup_ = saved.setup;
  ShowLive();
  SetMessage([this, path] { return ToQString(texts_->saved).arg(QDir::toNativeSeparators(path)); });
  emit setupSaved(setup_, path, QString::fromStdString(saved.sha256));
}

void CalibrationDialog::ApplyTexts() {
  setWindowTitle(ToQString(texts_->title).arg(input_));
  voltsCaption_->setText(ToQString(texts_->voltsLabel));
  valueCaption_->setText(ToQString(texts_->valueLabel));
  sensorCaption_->setText(ToQString(texts_->sensorLabel));
  sensor_->setPlaceholderText(ToQString(texts_->sensorPlaceholder));
  take_->setText(ToQString(texts_->takePoint));
  pointsCaption_->setText(ToQString(texts_->pointsLabel));
  remove_->setText(ToQString(texts_->removePoint));
  save_->setText(ToQString(texts_->save));
  close_->setText(ToQString(texts_->close));
  ShowLive();
  ShowPoints();
  messageLabel_->setText(message_());
}

void CalibrationDialog::ShowLive() {
  if (!liveCode_) {
    volts_->setText(ToQString(texts_->noReading));
    value_->setText(ToQString(texts_->noReading));
    return;
  }
  volts_->setText(Decimal(VoltsText(*liveCode_, ".")) + QStringLiteral(" V"));
  value_->setText(ValueOf(*liveCode_));
}

void CalibrationDialog::ShowPoints() {
  // Read before clear(), which resets the current row.
  const int row = pointsList_->currentRow();
  pointsList_->clear();
  for (const setup::CalibrationPoint& taken : points_) {
    pointsList_->addItem(
        ToQString(texts_->point)
            .arg(Decimal(setup::MeanVoltsText(taken.code)), Decimal(ValueText(taken.value))));
  }
  // Keeps the selection at the same row number, or moves it up when the last row has gone: of
  // three rows with row 2 removed, min(2, 1) selects row 1. An empty list or no selection gives
  // -1.
  pointsList_->setCurrentRow(std::min(row, pointsList_->count() - 1));
  // Set here as well as in the currentRowChanged handler, because that signal stays silent when
  // the row does not change.
  remove_->setEnabled(pointsList_->currentRow() >= 0);
  save_->setEnabled(points_.size() >= 2);
}

// Takes a function instead of a finished text so that ApplyTexts can call it again after a
// language switch. What it captures must stay valid until the next message; the callers here copy
// points, paths and typed text into it.
void CalibrationDialog::SetMessage(std::function<QString()> message) {
  message_ = std::move(message);
  messageLabel_->setText(message_());
}

QString CalibrationDialog::Decimal(const std::string& text) const {
  QString shown = QString::fromStdString(text);
  // Replaces every dot, so it is meant for bare numbers; units and sentences are added after the
  // call.
  if (texts_ == &kFrenchCalibrationTexts) shown.replace(QLatin1Char('.'), QLatin1Char(','));
  return shown;
}

QString CalibrationDialog::ValueOf(std::uint8_t code) const {
  if (!setup_) return ToQString(texts_->noScale);
  const setup::InputSetup& input = setup_->inputs[static_cast<std::size_t>(input_ - 1)];
  if (!input.scaled) return ToQString(texts_->noScale);
  const std::optional<double> value = input.Value(code);
  if (!value) return ToQString(texts_->noValue);
  // A setup with decimals fixes the digits: 21.46 with one decimal shows as 21.5, or 21,5 in
  // French. Without decimals ValueText chooses the form.
  QString text = input.decimals
                     ? Decimal(QString::number(*value, 'f', *input.decimals).toStdString())
                     : Decimal(ValueText(*value));
  if (!input.unit.empty()) text += QLatin1Char(' ') + QString::fromStdString(input.unit);
  return text;
}

QString CalibrationDialog::SuggestedPath() const {
  // Offers the file the current setup names as its path, so that saving goes back there by
  // default; otherwise a file in the user's configuration folder.
  if (setup_ && !setup_->path.empty()) return QString::fromStdString(setup_->path);
  return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
      .filePath(QStringLiteral("volmira/setup.toml"));
}

}  // namespace volmira
