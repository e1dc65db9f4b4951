// The setup's alarms in the window: judged on every run, recording or not,
// by the same session the command line drives; the outputs they set go into
// the fields for the next run, the ones raised are listed in the data menu,
// and those that ask for it notify the desktop.

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <utility>

#include "alarm/linux/alarm_session.h"
#include "app/desktop_notifier.h"
#include "app/language_texts.h"
#include "app/main_window.h"
#include "app/qt_text.h"
#include "recording/csv_format.h"
#include "setup/setup.h"

namespace volmira {

void TForm1::SetDesktopNotifier(std::unique_ptr<DesktopNotifier> notifier) {
  notifier_ = std::move(notifier);
}

void TForm1::StartAlarms() {
  // The session going stops the commands of the old alarms.
  alarms_.reset();
  if (setup_ && !setup_->alarms.empty()) alarms_ = std::make_unique<alarm::AlarmSession>(setup_);
  alarmsStart_ = scheduleNow_();
  MakeAlarmItems();
}

void TForm1::JudgeAlarms(CsvRow& row, BootClock::time_point tick) {
  if (!alarms_) return;
  FillValues(row, alarms_->Setup());
  SetOutputsOfAlarms(alarms_->Apply(row, tick));
  for (const alarm::AlarmEvent& event : alarms_->LastEvents()) {
    if (!event.notify || !notifier_) continue;
    const QString name = QString::fromStdString(alarms_->Setup().alarms.at(event.alarm).name);
    const std::string_view summary =
        event.raised ? language_->alarmRaisedState : language_->alarmClearedNotice;
    notifier_->Notify(ToQString(summary).arg(name), QString::fromStdString(event.note));
  }
}

void TForm1::SetOutputsOfAlarms(const std::array<std::optional<bool>, 4>& outputs) {
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    if (!outputs[i]) continue;
    const QString text = *outputs[i] ? QStringLiteral("1") : QStringLiteral("0");
    // Set as the last text first, so that the change is not taken for the
    // user's: it must not pause the exchange, and the next run sends it. The
    // user may change it again, as after any other writer.
    lastOutputTexts_[i] = text;
    if (outputFields_[i]->text() == text) continue;
    outputFields_[i]->setText(text);
    outputFields_[i]->setCursorPosition(0);
  }
}

void TForm1::MakeAlarmItems() {
  for (QAction* item : alarmItems_) {
    dataMenu_->removeAction(item);
    delete item;
  }
  alarmItems_.clear();
  if (!alarms_) return;
  for (std::size_t i = 0; i < alarms_->Setup().alarms.size(); ++i) {
    QAction* item = dataMenu_->addAction(QString());
    item->setObjectName(QStringLiteral("alarmStateItem%1").arg(i + 1));
    item->setEnabled(false);
    item->setVisible(false);
    alarmItems_.push_back(item);
  }
  UpdateAlarmItems();
}

void TForm1::UpdateAlarmItems() {
  if (!alarms_) return;
  for (std::size_t i = 0; i < alarmItems_.size(); ++i) {
    const QString name = QString::fromStdString(alarms_->Setup().alarms.at(i).name);
    alarmItems_[i]->setText(ToQString(language_->alarmRaisedState).arg(name));
    alarmItems_[i]->setVisible(alarms_->Raised(i));
  }
}

}  // namespace volmira
