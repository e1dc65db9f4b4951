// The chart window's setups: the panel's for live runs, a recording's own,
// and the one Apply setup… puts on the recording shown.

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <filesystem>
#include <string>

#include "chart/chart_window.h"
#include "setup/setup.h"

namespace volmira {

namespace {

QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// Empty while scaledWith_ is, so a caller can append the result unconditionally; otherwise a dash
// and the caption with the setup's file name in it.
QString ChartWindow::ScaledText() const {
  if (scaledWith_.isEmpty()) return {};
  return QStringLiteral(" \u2014 ") + FromUtf8(texts_->scaledWith).arg(scaledWith_);
}

// A null setup means volts. With a recording shown, the units are only stored, and the view gets
// them when ShowUnits next runs without one.
void ChartWindow::SetSetup(const std::shared_ptr<const setup::Setup>& setup) {
  liveUnits_ = setup ? UnitsOfSetup(*setup) : VoltUnits();
  if (!showingRecording_) view_->SetUnits(liveUnits_);
}

void ChartWindow::ShowUnits() {
  view_->SetUnits(showingRecording_ ? recordingUnits_ : liveUnits_);
  applySetupAction_->setEnabled(showingRecording_ && load_ == nullptr);
}

void ChartWindow::ChooseSetup() {
  const QString path =
      setupDialog_(this, FromUtf8(texts_->setupCaption), FromUtf8(texts_->setupFilter));
  if (!path.isEmpty()) ApplySetup(path);
}

// Returns false without a recording or when the file does not load; recordingUnits_ and
// scaledWith_ then keep their values, so an earlier setup stays in force.
bool ChartWindow::ApplySetup(const QString& path) {
  if (!showingRecording_) return false;
  const setup::LoadResult loaded =
      setup::LoadSetup(std::filesystem::path(QFile::encodeName(path).toStdString()));
  const QString name = QFileInfo(path).fileName();
  if (!loaded.setup) {
    QStringList errors;
    for (const std::string& error : loaded.errors) errors.append(QString::fromStdString(error));
    // Both arguments go in by one call: a file name holding "%1" or "%2" is not itself filled in,
    // as it could be with chained calls.
    ShowMessage(FromUtf8(texts_->setupFailed).arg(name, errors.join(QLatin1Char('\n'))));
    return false;
  }
  recordingUnits_ = UnitsOfSetup(*loaded.setup);
  scaledWith_ = name;
  ShowUnits();
  UpdateSource();
  return true;
}

}  // namespace volmira
