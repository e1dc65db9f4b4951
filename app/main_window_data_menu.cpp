// The Data menu: recording every run to a file, the chart, and what holds of
// the exchange.

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMenu>
#include <QScopedValueRollback>
#include <QStandardPaths>
#include <QTimer>
#include <exception>
#include <utility>
#include <vector>

#include "app/language_texts.h"
#include "app/main_window.h"
#include "app/qt_text.h"
#include "app/recording_session.h"
#include "app/unhandled_error.h"
#include "chart/chart_window.h"
#include "recording/csv_format.h"
#include "recording/missed_ticks.h"
#include "recording/recording_file.h"

namespace volmira {

namespace {

// volmira-YYYYMMDD-HHMMSS.csv, local time, in the user's documents folder (or
// home, where there is none): a new name for every recording, sorting by date.
QString SuggestedRecordingPath() {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
  return QDir(folder).filePath(
      QStringLiteral("volmira-%1.csv")
          .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
}

// Room for the file's name in the stop item, in average characters: enough to
// tell dated names apart, while the menu stays beside the window.
constexpr int kRecordingNameChars = 30;

}  // namespace

void TForm1::chartActionClick() {
  chart_->show();
  chart_->raise();
  chart_->activateWindow();
}

void TForm1::recordActionClick() {
  if (recording_->IsActive()) return;
  const QString path =
      chooseSaveFile_(this, ToQString(language_->recordDialogTitle), SuggestedRecordingPath(),
                      ToQString(language_->recordFileFilter));
  if (path.isEmpty()) return;
  // The dialog has asked the user before a file that exists gets replaced.
  recording_->Start(path);
}

void TForm1::stopRecordingActionClick() {
  recording_->End();
}

void TForm1::RecordMissedTicks(BootClock::time_point tick) {
  const BootClock::time_point last = std::exchange(lastTick_, tick);
  // A stopped timer owes no ticks.
  if (!Timer1_->isActive()) return;
  std::vector<CsvRow> rows = MissedTickRows(last, tick, Timer1_->intervalAsDuration(), alarmsStart_,
                                            std::chrono::system_clock::now());
  // Judged as the command line judges them: a row without a reading starts a
  // `for` count again.
  for (CsvRow& row : rows) JudgeAlarms(row, tick);
  recording_->RecordRows(std::move(rows), alarmsStart_);
}

void TForm1::ShowRecordingFailure() {
  // Never on top of another box: the handler that opened that one calls here
  // again once it is closed.
  if (errorBoxOpen_ || recordingBoxOpen_ || !recording_->HasFailure()) return;
  const RecordingError error(*recording_->TakeFailure());
  {
    // Only the file failed: the exchange goes on while the box is open.
    const QScopedValueRollback showing(recordingBoxOpen_, true);
    ShowUnhandledError(error);
  }
  if (const std::exception_ptr pending = std::exchange(pendingError_, nullptr)) {
    try {
      std::rethrow_exception(pending);
    } catch (const std::exception& waiting) {
      ShowErrorBox(waiting);
    }
  }
}

void TForm1::EndRecordingAndWait() {
  recording_->EndAndWait();
}

void TForm1::UpdateRecordingActions() {
  const bool active = recording_->IsActive();
  recordAction_->setEnabled(!active);
  stopRecordingAction_->setEnabled(active);
  // The menu is the one place the window shows that it records, and to what.
  const QString path = active ? recording_->Path() : QString();
  const QString name = QFileInfo(path).fileName();
  if (active) {
    const QFontMetrics metrics = dataMenu_->fontMetrics();
    QString shown =
        metrics.elidedText(name, Qt::ElideMiddle, kRecordingNameChars * metrics.averageCharWidth());
    // A menu takes "&" for the mark of a shortcut letter.
    shown.replace(QLatin1Char('&'), QLatin1String("&&"));
    stopRecordingAction_->setText(ToQString(language_->stopRecordingFileAction).arg(shown));
  } else {
    stopRecordingAction_->setText(ToQString(language_->stopRecordingAction));
  }
  const QString tip = QDir::toNativeSeparators(path);
  stopRecordingAction_->setToolTip(tip);
  stopRecordingAction_->setStatusTip(tip);
  chart_->SetLiveRecording(name);
}

void TForm1::UpdateStateItems() {
  // Before the timer is made nothing holds yet.
  if (Timer1_ == nullptr) return;
  // The fields stay empty without a board and keep their last values while
  // paused; the menu is where the window says why, as it says what it records.
  const auto show = [](QAction* item, bool holds, std::string_view text) {
    item->setText(ToQString(text));
    item->setVisible(holds);
  };
  show(simulatedItem_, simulated_, language_->simulatedState);
  show(noBoardItem_, lastRunFoundNoBoard_, language_->noBoardState);
  show(pausedItem_, !Timer1_->isActive(), language_->pausedState);
  UpdateAlarmItems();
}

}  // namespace volmira
