#include "app/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>
#include <utility>

#include "alarm/linux/alarm_session.h"
#include "app/client_area.h"
#include "app/desktop_notifier.h"
#include "app/language_texts.h"
#include "app/panel_accessibility.h"
#include "app/panel_layout.h"
#include "app/qt_text.h"
#include "app/recording_session.h"
#include "app/single_line_edit.h"
#include "app/spin_button.h"
#include "app/unhandled_error.h"
#include "app/window_frame.h"
#include "chart/chart_window.h"
#include "exchange/exchange_cycle.h"
#include "hotplug/device_change_notifier.h"
#include "recording/csv_format.h"

namespace volmira {

namespace {

// The first character of the locale's symbol, whatever its code point (Arabic
// and Persian locales use U+066B), as UTF-8.
std::string ReadDecimalSeparator() {
  const QString symbol = QLocale().decimalPoint();
  if (symbol.isEmpty()) return ".";
  const qsizetype length = symbol.front().isHighSurrogate() && symbol.size() > 1 ? 2 : 1;
  return symbol.first(length).toStdString();
}

// A field whose text the program sets shows its start, as one the user has
// not touched does; QLineEdit would leave the cursor, and the view, at the end.
void SetFieldText(QLineEdit* field, const QString& text) {
  field->setText(text);
  field->setCursorPosition(0);
}

}  // namespace

// The exchange's view of the window: the fields it reads and writes.
class TForm1::Panel : public ExchangePanel {
 public:
  explicit Panel(TForm1& form) : form_(form) {}

  OutputStates OutputTexts() const override {
    OutputStates states;
    for (std::size_t i = 0; i < states.size(); ++i) {
      states[i] = form_.outputFields_[i]->text().toStdString();
    }
    return states;
  }

  void ShowInputs(const std::string& input1, const std::string& input2) override {
    SetFieldText(form_.inputFields_[0], QString::fromStdString(input1));
    SetFieldText(form_.inputFields_[1], QString::fromStdString(input2));
  }

  std::string DecimalSeparator() const override { return form_.decimalSeparator_; }

  void RepaintNow() override {
    // Paints what is pending on the window at once, without letting any other
    // event (a tick, a click, a device notice) in during the run.
    QCoreApplication::sendPostedEvents(&form_, QEvent::UpdateRequest);
  }

 private:
  TForm1& form_;
};

TForm1::TForm1(std::unique_ptr<HidBackend> backend, QWidget* parent)
    : QMainWindow(parent),
      backend_(std::move(backend)),
      panel_(std::make_unique<Panel>(*this)),
      simulated_(backend_ != nullptr && backend_->IsSimulated()),
      language_(&kEnglishTexts),
      chooseSaveFile_([](QWidget* parent, const QString& caption, const QString& suggestedPath,
                         const QString& filter) {
        return QFileDialog::getSaveFileName(parent, caption, suggestedPath, filter);
      }),
      chooseOpenFile_([](QWidget* parent, const QString& caption, const QString& folder,
                         const QString& filter) {
        return QFileDialog::getOpenFileName(parent, caption, folder, filter);
      }),
      notifier_(std::make_unique<DesktopNotifier>()),
      recording_(std::make_unique<RecordingSession>([this] { return scheduleNow_(); })) {
  BuildLayout();
  ForbidResizeByDragging(*this);
  FormCreate();
  ConnectHandlers();
}

TForm1::~TForm1() = default;

void TForm1::SetScheduleClock(std::function<BootClock::time_point()> now) {
  scheduleNow_ = std::move(now);
  lastTick_ = scheduleNow_();
}

HidDeviceController& TForm1::DeviceController() {
  return *controller_;
}

void TForm1::SetSaveFileChooser(SaveFileChooser chooser) {
  chooseSaveFile_ = std::move(chooser);
}

void TForm1::SetOpenFileChooser(OpenFileChooser chooser) {
  chooseOpenFile_ = std::move(chooser);
}

bool TForm1::IsRecording() const {
  return recording_->IsActive();
}

void TForm1::SetBoardName(std::string board) {
  recording_->SetBoard(std::move(board));
}

void TForm1::BuildLayout() {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(ToQString(layout::kCaption));
  // Qt keeps each substitute once, however many windows ask.
  QFont::insertSubstitution(ToQString(layout::kFontFamily), ToQString(layout::kFontSubstitute));
  InstallPanelAccessibility();
  QFont font(ToQString(layout::kFontFamily));
  font.setPixelSize(layout::kFontPixelSize);
  setFont(font);

  clientArea_ = new ClientArea(this);
  setCentralWidget(clientArea_);

  const auto place = [](QWidget* widget, const layout::Placement& placement) {
    widget->setObjectName(ToQString(placement.name));
    widget->setGeometry(placement.geometry);
  };

  for (const auto& [placement, color] : layout::kLabels) {
    auto* label = new QLabel(ToQString(placement.initialText), clientArea_);
    place(label, placement);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
  }
  label1_ = clientArea_->findChild<QLabel*>(QStringLiteral("label1"));
  Label2_ = clientArea_->findChild<QLabel*>(QStringLiteral("Label2"));
  Label3_ = clientArea_->findChild<QLabel*>(QStringLiteral("Label3"));
  Label4_ = clientArea_->findChild<QLabel*>(QStringLiteral("Label4"));

  Button1_ = new QPushButton(ToQString(layout::kButton1.initialText), clientArea_);
  place(Button1_, layout::kButton1);
  Button1_->setFocusPolicy(Qt::NoFocus);
  Button1_->hide();

  for (std::size_t i = 0; i < outputFields_.size(); ++i) {
    outputFields_[i] =
        new SingleLineEdit(ToQString(layout::kOutputFields[i].initialText), clientArea_);
    place(outputFields_[i], layout::kOutputFields[i]);
    lastOutputTexts_[i] = outputFields_[i]->text();
    outputFields_[i]->installEventFilter(this);
    spinButtons_[i] = new SpinButton(clientArea_);
    place(spinButtons_[i], layout::kSpinButtons[i]);
    spinButtons_[i]->SetField(outputFields_[i]);
  }
  for (std::size_t i = 0; i < inputFields_.size(); ++i) {
    inputFields_[i] = new SingleLineEdit(clientArea_);
    place(inputFields_[i], layout::kInputFields[i]);
  }
  QWidget* previous = outputFields_[0];
  for (QWidget* next :
       {outputFields_[1], outputFields_[2], outputFields_[3], inputFields_[0], inputFields_[1]}) {
    setTabOrder(previous, next);
    previous = next;
  }

  anglais1_ = menuBar()->addMenu(ToQString(layout::kMenuCaption));
  anglais1_->setObjectName(ToQString(layout::kMenuName));
  anglais_ = anglais1_->addAction(ToQString(layout::kEnglishItemCaption));
  anglais_->setObjectName(ToQString(layout::kEnglishItemName));
  Francais2_ = anglais1_->addAction(ToQString(layout::kFrenchItemCaption));
  Francais2_->setObjectName(ToQString(layout::kFrenchItemName));

  dataMenu_ = menuBar()->addMenu(ToQString(language_->dataMenu));
  dataMenu_->setObjectName(QStringLiteral("dataMenu"));
  recordAction_ = dataMenu_->addAction(ToQString(language_->recordAction));
  recordAction_->setObjectName(QStringLiteral("recordAction"));
  stopRecordingAction_ = dataMenu_->addAction(ToQString(language_->stopRecordingAction));
  stopRecordingAction_->setObjectName(QStringLiteral("stopRecordingAction"));
  openSetupAction_ = dataMenu_->addAction(QString());
  openSetupAction_->setObjectName(QStringLiteral("openSetupAction"));
  for (std::size_t i = 0; i < calibrateActions_.size(); ++i) {
    calibrateActions_[i] = dataMenu_->addAction(QString());
    calibrateActions_[i]->setObjectName(QStringLiteral("calibrateInput%1Action").arg(i + 1));
  }
  // The stop item's tip holds the whole path of the file being recorded to.
  dataMenu_->setToolTipsVisible(true);
  // Fed by every run from the start, so that the chart has the history the
  // moment it is opened. The window owns it, but it is a window of its own.
  chart_ = new ChartWindow(this);
  chartAction_ = dataMenu_->addAction(ToQString(language_->chartAction));
  chartAction_->setObjectName(QStringLiteral("chartAction"));
  // Below the items, what holds of the exchange: read, not chosen. The
  // separator goes with the last of them.
  dataMenu_->addSeparator();
  const auto addStateItem = [this](const char* name) {
    QAction* item = dataMenu_->addAction(QString());
    item->setObjectName(QLatin1String(name));
    item->setEnabled(false);
    return item;
  };
  simulatedItem_ = addStateItem("simulatedStateItem");
  noBoardItem_ = addStateItem("noBoardStateItem");
  pausedItem_ = addStateItem("pausedStateItem");
  UpdateRecordingActions();
  ShowSetup();

  resize(layout::kClientSize.width(),
         layout::kClientSize.height() + menuBar()->sizeHint().height());

  Timer1_ = new QTimer(this);
  Timer1_->setObjectName(QStringLiteral("Timer1"));
  // The default coarse timer drifts by a good part of a tick over ten ticks.
  Timer1_->setTimerType(Qt::PreciseTimer);
  Timer1_->setInterval(kTimer1Interval);
  Timer1_->start();
  lastTick_ = scheduleNow_();
  UpdateStateItems();

  outputFields_[0]->setFocus();
  outputFields_[0]->selectAll();
  decimalSeparator_ = ReadDecimalSeparator();
}

void TForm1::FormCreate() {
  if (!controller_) {
    controller_ = std::make_unique<HidDeviceController>(std::move(backend_));
    auto* notifier = CreateDeviceChangeNotifier(this);
    // Notices arrive as events of the loop, never in the middle of a run.
    connect(notifier, &DeviceChangeNotifier::DevicesChanged, this,
            [this] { RunHandler(&TForm1::RefreshDevices); });
  }
  SetLabelText(label1_, kEnglishTexts.label1);
  SetLabelText(Label2_, kEnglishTexts.Label2);
  SetLabelText(Label3_, kEnglishTexts.Label3);
  SetLabelText(Label4_, kEnglishTexts.Label4);
}

void TForm1::RunHandler(Handler handler) {
  // Errors that leave a handler go to the application's handler, as they
  // would for any event; they must never unwind through Qt itself.
  try {
    (this->*handler)();
  } catch (const std::exception& error) {
    // Never two boxes at once: behind the recording's box, this one waits.
    if (recordingBoxOpen_) {
      if (!pendingError_) pendingError_ = std::current_exception();
      return;
    }
    ShowErrorBox(error);
  }
}

void TForm1::ShowErrorBox(const std::exception& error) {
  {
    const QScopedValueRollback showing(errorBoxOpen_, true);
    ShowUnhandledError(error);
  }
  // A recording that failed meanwhile says so now, after this box.
  ShowRecordingFailure();
}

void TForm1::RefreshDevices() {
  controller_->Refresh();
}

namespace {

// The handlers of output field N and of its spin button.
struct OutputHandlers {
  TForm1::Handler change;
  TForm1::Handler dblClick;
  TForm1::Handler up;
  TForm1::Handler down;
};

constexpr std::array<OutputHandlers, 4> kOutputHandlers = {{
    {&TForm1::Edit1Change, &TForm1::Edit1DblClick, &TForm1::SpinButton1UpClick,
     &TForm1::SpinButton1DownClick},
    {&TForm1::Edit2Change, &TForm1::Edit2DblClick, &TForm1::SpinButton2UpClick,
     &TForm1::SpinButton2DownClick},
    {&TForm1::Edit3Change, &TForm1::Edit3DblClick, &TForm1::SpinButton3UpClick,
     &TForm1::SpinButton3DownClick},
    {&TForm1::Edit4Change, &TForm1::Edit4DblClick, &TForm1::SpinButton4UpClick,
     &TForm1::SpinButton4DownClick},
}};

}  // namespace

void TForm1::ConnectHandlers() {
  const auto bound = [this](Handler handler) { return [this, handler] { RunHandler(handler); }; };
  connect(Timer1_, &QTimer::timeout, this, bound(&TForm1::Button1Click));
  connect(Button1_, &QPushButton::clicked, this, bound(&TForm1::Button1Click));
  connect(clientArea_, &ClientArea::BackgroundPressed, this, bound(&TForm1::FormMouseDown));
  connect(anglais_, &QAction::triggered, this, bound(&TForm1::anglaisClick));
  connect(Francais2_, &QAction::triggered, this, bound(&TForm1::Francais2Click));
  connect(recordAction_, &QAction::triggered, this, bound(&TForm1::recordActionClick));
  connect(chartAction_, &QAction::triggered, this, bound(&TForm1::chartActionClick));
  connect(openSetupAction_, &QAction::triggered, this, bound(&TForm1::openSetupActionClick));
  connect(calibrateActions_[0], &QAction::triggered, this,
          bound(&TForm1::calibrateInput1ActionClick));
  connect(calibrateActions_[1], &QAction::triggered, this,
          bound(&TForm1::calibrateInput2ActionClick));
  connect(stopRecordingAction_, &QAction::triggered, this,
          bound(&TForm1::stopRecordingActionClick));
  connect(recording_.get(), &RecordingSession::ActiveChanged, this,
          &TForm1::UpdateRecordingActions);
  // The box waits for the loop, so that whatever was recording (a tick, an
  // edit pausing the timer) finishes first.
  connect(
      recording_.get(), &RecordingSession::Failed, this, [this] { ShowRecordingFailure(); },
      Qt::QueuedConnection);
  for (std::size_t i = 0; i < outputFields_.size(); ++i) {
    // Qt reports a change whenever the text is edited, even when typing over a
    // selection puts back the same text; only a different text is a change.
    connect(outputFields_[i], &QLineEdit::textChanged, this, [this, i](const QString& text) {
      if (text == lastOutputTexts_[i]) return;
      lastOutputTexts_[i] = text;
      RunHandler(kOutputHandlers[i].change);
    });
    connect(spinButtons_[i], &SpinButton::UpClick, this, bound(kOutputHandlers[i].up));
    connect(spinButtons_[i], &SpinButton::DownClick, this, bound(kOutputHandlers[i].down));
  }
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  // QLineEdit has no double-click signal of its own.
  if (event->type() == QEvent::MouseButtonDblClick &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    for (std::size_t i = 0; i < outputFields_.size(); ++i) {
      if (watched == outputFields_[i]) {
        RunHandler(kOutputHandlers[i].dblClick);
        return true;
      }
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void TForm1::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LocaleChange) decimalSeparator_ = ReadDecimalSeparator();
  QMainWindow::changeEvent(event);
}

void TForm1::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (centred_) return;
  centred_ = true;
  CentreOnPrimaryScreen(*this);
}

void TForm1::closeEvent(QCloseEvent* event) {
  // The rows recorded so far are on the disk before the window goes.
  RunHandler(&TForm1::EndRecordingAndWait);
  QMainWindow::closeEvent(event);
}

void TForm1::SetTimer1Enabled(bool enabled) {
  if (Timer1_->isActive() == enabled) return;
  // start() restarts the interval, so the next tick comes a full second later.
  if (enabled) {
    Timer1_->start();
    lastTick_ = scheduleNow_();
  } else {
    Timer1_->stop();
  }
  UpdateStateItems();
  // Judged like any row: no value, so a `for` count starts again after it,
  // and a command that ended meanwhile is noted here.
  const BootClock::time_point now = scheduleNow_();
  CsvRow row;
  row.time = std::chrono::system_clock::now();
  row.elapsed = now - alarmsStart_;
  row.status = enabled ? "resumed" : "paused";
  JudgeAlarms(row, now);
  recording_->RecordRun(std::move(row), now);
}

void TForm1::Button1Click() {
  // The error box of a run turns the event loop while it is open; a tick or a
  // resumed exchange must not open another one on top of it, nor behind the
  // recording's box once one waits there.
  if (errorBoxOpen_ || pendingError_) return;
  const BootClock::time_point tick = scheduleNow_();
  RecordMissedTicks(tick);
  const RunResult result = RunExchangeCycle(*controller_, *panel_);
  CsvRow row = RowOfRun(result, result.startedAt, tick - alarmsStart_);
  JudgeAlarms(row, tick);
  // Unplugged during the run is no board as well, as the recording has it.
  lastRunFoundNoBoard_ = result.status == RunStatus::kNoBoard || result.status == RunStatus::kGone;
  UpdateStateItems();
  // The run is in the file and on the chart before any box about it opens.
  recording_->RecordRun(std::move(row), tick);
  chart_->AddRun(result);
  if (alarms_) chart_->AddAlarmEvents(alarms_->LastEvents(), result.startedSteady);
  emit runDone(result);
  if (result.inputs) {
    lastInputs_ = result.inputs;
    ShowInputTips();
  }
  if (result.status == RunStatus::kBadOutput) {
    // The board is already back in the list. Pausing here shows the error
    // once and leaves the exchange stopped until the user corrects the field
    // and resumes it, exactly as while editing.
    SetTimer1Enabled(false);
    throw ConversionError(result.note);
  }
}

void TForm1::FormMouseDown() {
  SetTimer1Enabled(true);
}

void TForm1::OutputChanged() {
  SetTimer1Enabled(false);
}
void TForm1::Edit1Change() {
  OutputChanged();
}
void TForm1::Edit2Change() {
  OutputChanged();
}
void TForm1::Edit3Change() {
  OutputChanged();
}
void TForm1::Edit4Change() {
  OutputChanged();
}

void TForm1::ToggleOutput(int index) {
  QLineEdit* field = outputFields_.at(static_cast<std::size_t>(index));
  SetFieldText(field,
               field->text() == QLatin1String("1") ? QStringLiteral("0") : QStringLiteral("1"));
}
void TForm1::Edit1DblClick() {
  ToggleOutput(0);
}
void TForm1::Edit2DblClick() {
  ToggleOutput(1);
}
void TForm1::Edit3DblClick() {
  ToggleOutput(2);
}
void TForm1::Edit4DblClick() {
  ToggleOutput(3);
}

void TForm1::SpinClick(int index, const QString& text) {
  // A changed text pauses the exchange through the change handler first; the
  // arrow then resumes it with a fresh interval.
  SetFieldText(outputFields_.at(static_cast<std::size_t>(index)), text);
  SetTimer1Enabled(true);
}
void TForm1::SpinButton1UpClick() {
  SpinClick(0, QStringLiteral("1"));
}
void TForm1::SpinButton2UpClick() {
  SpinClick(1, QStringLiteral("1"));
}
void TForm1::SpinButton3UpClick() {
  SpinClick(2, QStringLiteral("1"));
}
void TForm1::SpinButton4UpClick() {
  SpinClick(3, QStringLiteral("1"));
}
void TForm1::SpinButton1DownClick() {
  SpinClick(0, QStringLiteral("0"));
}
void TForm1::SpinButton2DownClick() {
  SpinClick(1, QStringLiteral("0"));
}
void TForm1::SpinButton3DownClick() {
  SpinClick(2, QStringLiteral("0"));
}
void TForm1::SpinButton4DownClick() {
  SpinClick(3, QStringLiteral("0"));
}

}  // namespace volmira
