// The setup in the window: Data › Open setup…, the one way a setup comes in
// (the command line and a calibration's save use it too), and what it gives
// the panel: names and values in the tips and descriptions of the fields,
// whose texts stay the volts.

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QScopedValueRollback>
#include <QStandardPaths>
#include <QStringList>
#include <QToolButton>
#include <stdexcept>
#include <utility>

#include "app/calibration_dialog.h"
#include "app/language_texts.h"
#include "app/main_window.h"
#include "app/qt_text.h"
#include "app/recording_session.h"
#include "app/setup_texts.h"
#include "app/spin_button.h"
#include "app/unhandled_error.h"
#include "chart/chart_window.h"
#include "exchange/report.h"
#include "setup/setup.h"
#include "setup/setup_reading.h"
#include "setup/value_text.h"

namespace volmira {

namespace {

// Where the dialog opens: the folder of the setup in use, else the user's own
// setup folder where there is one, else home.
QString SetupFolder(const setup::Setup* current) {
  if (current != nullptr && !current->path.empty()) {
    return QFileInfo(QString::fromStdString(current->path)).absolutePath();
  }
  const QString own =
      QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/volmira";
  return QDir(own).exists() ? own : QDir::homePath();
}

// "Water temperature: 24,8 °C (2,50980392156863 V)": the value with the
// setup's decimals and the volts as the field shows them, both with the
// field's decimal separator. The volts are said once where the value is them.
QString InputTip(const setup::InputSetup& input, std::string_view ownLabel,
                 std::optional<std::uint8_t> raw, const std::string& separator,
                 const SetupTexts& texts) {
  QString tip = input.name.empty() ? ToQString(ownLabel) : QString::fromStdString(input.name);
  const QString unit = QString::fromStdString(input.unit);
  if (!raw) {
    // Before the first reading: what the field is.
    return unit.isEmpty() ? tip : tip + QStringLiteral(" (%1)").arg(unit);
  }
  const QString volts = QString::fromStdString(VoltsText(*raw, separator)) + QStringLiteral(" V");
  const std::optional<double> value = input.Value(*raw);
  if (!value) return tip + QStringLiteral(": %1 (%2)").arg(ToQString(texts.noValue), volts);
  QString shown = QString::fromStdString(setup::ShownValue(*value, input.decimals))
                      .replace(QLatin1Char('.'), QString::fromStdString(separator));
  if (!unit.isEmpty()) shown += QLatin1Char(' ') + unit;
  if (shown == volts) return tip + QStringLiteral(": ") + shown;
  return tip + QStringLiteral(": %1 (%2)").arg(shown, volts);
}

}  // namespace

bool TForm1::UseSetup(std::shared_ptr<const setup::Setup> setup, std::string sha256) {
  const SetupTexts& texts = SetupTextsIn(language_->french);
  if (recording_->IsActive()) {
    // Its head and its value columns are those of the setup it started with.
    ShowErrorBox(std::runtime_error(std::string(texts.stopRecordingFirst)));
    return false;
  }
  recording_->SetSetup(setup, std::move(sha256));
  chart_->SetSetup(setup);
  setup_ = std::move(setup);
  StartAlarms();
  ShowSetup();
  return true;
}

void TForm1::openSetupActionClick() {
  const SetupTexts& texts = SetupTextsIn(language_->french);
  // Said before the dialog: a file picked for nothing is a waste of the
  // user's time.
  if (recording_->IsActive()) throw std::runtime_error(std::string(texts.stopRecordingFirst));
  const QString path = chooseOpenFile_(this, ToQString(texts.openSetupDialogTitle),
                                       SetupFolder(setup_.get()), ToQString(texts.setupFileFilter));
  if (path.isEmpty()) return;
  setup::ReadSetup read = setup::ReadSetupFile(QFile::encodeName(path).toStdString());
  if (!read.setup) {
    QStringList lines{ToQString(texts.setupNotUsed).arg(QDir::toNativeSeparators(path))};
    for (const std::string& error : read.errors) lines << QString::fromStdString(error);
    throw std::runtime_error(lines.join(QLatin1Char('\n')).toStdString());
  }
  if (!UseSetup(std::move(read.setup), std::move(read.sha256)) || read.warnings.empty()) return;
  // In use all the same, as at start; what the loader noticed (codes without
  // a value, say) is not lost.
  QStringList lines{ToQString(texts.setupWarnings).arg(QDir::toNativeSeparators(path))};
  for (const std::string& warning : read.warnings) lines << QString::fromStdString(warning);
  QMessageBox box(QMessageBox::Warning, ApplicationTitle(QCoreApplication::applicationFilePath()),
                  lines.join(QLatin1Char('\n')), QMessageBox::Ok, this);
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  // No run starts behind it, as behind an error's box.
  const QScopedValueRollback showing(errorBoxOpen_, true);
  box.exec();
}

void TForm1::calibrateInput1ActionClick() {
  OpenCalibration(1);
}

void TForm1::calibrateInput2ActionClick() {
  OpenCalibration(2);
}

void TForm1::OpenCalibration(int input) {
  QPointer<CalibrationDialog>& open = calibrations_.at(static_cast<std::size_t>(input - 1));
  if (open == nullptr) {
    // Not modal: the panel goes on running the exchange the dialog reads.
    open = new CalibrationDialog(input, setup_, this);
    open->setAttribute(Qt::WA_DeleteOnClose);
    open->SetFrench(language_->french);
    open->SetSaveFileChooser(chooseSaveFile_);
    connect(this, &TForm1::runDone, open, &CalibrationDialog::AddRun);
    connect(open, &CalibrationDialog::setupSaved, this,
            [this](std::shared_ptr<const setup::Setup> saved, const QString& /*path*/,
                   const QString& sha256) { UseSetup(std::move(saved), sha256.toStdString()); });
  }
  open->show();
  open->raise();
  open->activateWindow();
}

void TForm1::ShowSetup() {
  const SetupTexts& texts = SetupTextsIn(language_->french);
  openSetupAction_->setText(ToQString(texts.openSetupAction));
  for (std::size_t i = 0; i < calibrateActions_.size(); ++i) {
    calibrateActions_[i]->setText(ToQString(texts.calibrateInputAction).arg(i + 1));
  }
  for (CalibrationDialog* open : calibrations_) {
    if (open != nullptr) open->SetFrench(language_->french);
  }
  ApplyAccessibleTexts(*language_);
  const auto numbered = [](std::string_view text, std::size_t index) {
    return ToQString(text).arg(index + 1);
  };
  for (std::size_t i = 0; i < outputFields_.size(); ++i) {
    const QString name = setup_ ? QString::fromStdString(setup_->outputs[i]) : QString();
    // Each from the language's own description, never from what the last
    // setup left: switching language or setup twice must not repeat a name.
    const auto named = [&name](QWidget* widget, const QString& description) {
      widget->setToolTip(name);
      if (name.isEmpty()) {
        widget->setAccessibleDescription(description);
      } else {
        widget->setAccessibleDescription(
            description.isEmpty() ? name : name + QStringLiteral(". ") + description);
      }
    };
    named(outputFields_[i], numbered(language_->outputDescription, i));
    named(spinButtons_[i], numbered(language_->spinDescription, i));
    named(spinButtons_[i]->UpArrow(), QString());
    named(spinButtons_[i]->DownArrow(), QString());
  }
  ShowInputTips();
}

void TForm1::ShowInputTips() {
  if (!setup_) {
    for (QLineEdit* field : inputFields_) field->setToolTip(QString());
    return;
  }
  const SetupTexts& texts = SetupTextsIn(language_->french);
  const std::array<std::string_view, 2> ownLabels{language_->label1, language_->Label2};
  for (std::size_t i = 0; i < inputFields_.size(); ++i) {
    const std::optional<std::uint8_t> raw =
        lastInputs_ ? std::optional((*lastInputs_)[i]) : std::nullopt;
    const QString tip = InputTip(setup_->inputs[i], ownLabels[i], raw, decimalSeparator_, texts);
    inputFields_[i]->setToolTip(tip);
    inputFields_[i]->setAccessibleDescription(tip);
  }
}

}  // namespace volmira
