#pragma once

// The front panel: four output fields with their spin buttons, two input
// fields, the language menu, the timer that runs an exchange every second, and
// the data menu that records every run to a CSV file.

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <array>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/hid_backend.h"
#include "exchange/hid_controller.h"
#include "exchange/run_result.h"
#include "recording/boot_clock.h"

class QLabel;
class QTranslator;
class QLineEdit;
class QMenu;
class QAction;
class QPushButton;
class QTimer;
class QCloseEvent;

namespace volmira::setup {
struct Setup;
}

namespace volmira::alarm {
class AlarmSession;
}

namespace volmira {

class CalibrationDialog;
class ChartWindow;
class ClientArea;
class DesktopNotifier;
class SpinButton;
class RecordingSession;
struct CsvRow;
struct LanguageTexts;

class TForm1 : public QMainWindow {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kTimer1Interval{1000};
  using Handler = void (TForm1::*)();
  // Asks for the file to record to, as QFileDialog::getSaveFileName does
  // (which also confirms overwriting); an empty path means cancelled.
  using SaveFileChooser =
      std::function<QString(QWidget* parent, const QString& caption, const QString& suggestedPath,
                            const QString& filter)>;
  // Asks for the setup file to open, as QFileDialog::getOpenFileName does; an
  // empty path means cancelled.
  using OpenFileChooser = SaveFileChooser;

  explicit TForm1(std::unique_ptr<HidBackend> backend, QWidget* parent = nullptr);
  ~TForm1() override;

  HidDeviceController& DeviceController();
  // The clock the timer's ticks are measured on: it counts a suspend. Tests
  // hand in their own, to make ticks come late without waiting.
  void SetScheduleClock(std::function<BootClock::time_point()> now);
  // Replaces the toolkit's save dialog, for callers that cannot click in it.
  void SetSaveFileChooser(SaveFileChooser chooser);
  // Replaces the toolkit's open dialog, for callers that cannot click in it.
  void SetOpenFileChooser(OpenFileChooser chooser);
  bool IsRecording() const;
  // The setup the inputs' tips show values by and the recordings started
  // from now on carry, `sha256` of the file's bytes (setup::ReadSetupFile
  // gives both). Refused while recording, said in a box: false.
  bool UseSetup(std::shared_ptr<const setup::Setup> setup, std::string sha256);
  // None until one is used.
  const setup::Setup* CurrentSetup() const { return setup_.get(); }
  // The board --board named, as given, for the head of the recordings.
  void SetBoardName(std::string board);
  // Where the alarms that notify show themselves; the session bus's
  // notification service unless replaced.
  void SetDesktopNotifier(std::unique_ptr<DesktopNotifier> notifier);

 public slots:
  void FormCreate();
  void FormMouseDown();
  // One exchange with the board. Throws ConversionError when an output field
  // is not an integer, after pausing the exchange.
  void Button1Click();

  void Edit1Change();
  void Edit2Change();
  void Edit3Change();
  void Edit4Change();
  void Edit1DblClick();
  void Edit2DblClick();
  void Edit3DblClick();
  void Edit4DblClick();

  void SpinButton1UpClick();
  void SpinButton2UpClick();
  void SpinButton3UpClick();
  void SpinButton4UpClick();
  void SpinButton1DownClick();
  void SpinButton2DownClick();
  void SpinButton3DownClick();
  void SpinButton4DownClick();

  void anglaisClick();
  void Francais2Click();

  // Asks for a file and records every run and pause to it from now on.
  // Throws RecordingError when the file cannot be created.
  void recordActionClick();
  // Opens the chart, or brings it to the front.
  void chartActionClick();
  void stopRecordingActionClick();
  // Asks for a setup file and uses it; a file that does not load changes
  // nothing and says why in a box.
  void openSetupActionClick();
  // Opens the calibration of input 1 (2), or brings it to the front; its
  // Save makes the file it wrote the window's setup.
  void calibrateInput1ActionClick();
  void calibrateInput2ActionClick();

 signals:
  // Every run, once it is recorded and on the chart: for the dialogs that
  // watch the inputs live.
  void runDone(const volmira::RunResult& run);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  class Panel;

  void BuildLayout();
  void ConnectHandlers();
  void RunHandler(Handler handler);
  void RefreshDevices();
  void SetTimer1Enabled(bool enabled);
  void OutputChanged();
  void ToggleOutput(int index);
  void SpinClick(int index, const QString& text);
  void ApplyLanguage(const LanguageTexts& texts);
  void ApplyAccessibleTexts(const LanguageTexts& texts);
  void UseQtTexts(bool french);
  void SetLabelText(QLabel* label, std::string_view text);
  void RecordMissedTicks(BootClock::time_point tick);
  void ShowErrorBox(const std::exception& error);
  void ShowRecordingFailure();
  void EndRecordingAndWait();
  void UpdateRecordingActions();
  // Shows in the data menu what holds of the exchange now: a simulated board,
  // no board at the last run, a pause.
  void UpdateStateItems();
  // What the setup gives the panel, in the window's language: the item's
  // text, the names and values in the fields' tips and descriptions.
  void ShowSetup();
  void OpenCalibration(int input);
  void ShowInputTips();
  // The setup's alarms, from the start: all cleared.
  void StartAlarms();
  // Judges `row`, the run of `tick`, by the alarms: their notes go into it,
  // the outputs they set into the fields, and notifications to the desktop.
  void JudgeAlarms(CsvRow& row, BootClock::time_point tick);
  void SetOutputsOfAlarms(const std::array<std::optional<bool>, 4>& outputs);
  // One disabled item per alarm of the setup, below the state items.
  void MakeAlarmItems();
  void UpdateAlarmItems();

  std::unique_ptr<HidBackend> backend_;  // handed to the controller by FormCreate
  std::unique_ptr<HidDeviceController> controller_;
  std::unique_ptr<Panel> panel_;

  ClientArea* clientArea_ = nullptr;
  std::array<QLineEdit*, 4> outputFields_{};
  std::array<QString, 4> lastOutputTexts_;  // what each output field held at its last change
  std::array<QLineEdit*, 2> inputFields_{};
  std::array<SpinButton*, 4> spinButtons_{};
  QLabel* label1_ = nullptr;
  QLabel* Label2_ = nullptr;
  QLabel* Label3_ = nullptr;
  QLabel* Label4_ = nullptr;
  QPushButton* Button1_ = nullptr;
  QTimer* Timer1_ = nullptr;
  QMenu* anglais1_ = nullptr;
  QAction* anglais_ = nullptr;
  QAction* Francais2_ = nullptr;
  QMenu* dataMenu_ = nullptr;
  QAction* recordAction_ = nullptr;
  QAction* chartAction_ = nullptr;
  ChartWindow* chart_ = nullptr;
  QAction* stopRecordingAction_ = nullptr;
  QAction* openSetupAction_ = nullptr;
  std::array<QAction*, 2> calibrateActions_{};
  // One per input at most; each deletes itself when closed.
  std::array<QPointer<CalibrationDialog>, 2> calibrations_;
  QAction* simulatedItem_ = nullptr;
  QAction* noBoardItem_ = nullptr;
  QAction* pausedItem_ = nullptr;
  bool simulated_ = false;  // read from the backend before the controller takes it
  bool lastRunFoundNoBoard_ = false;
  const LanguageTexts* language_ = nullptr;
  // Qt's own French texts (dialog and box buttons) while French is chosen;
  // its destructor takes it out of the application.
  std::unique_ptr<QTranslator> qtTexts_;
  std::string decimalSeparator_ = ".";
  bool centred_ = false;
  // A box about a handler's error is open: no run starts until it closes.
  bool errorBoxOpen_ = false;
  // The box saying a recording stopped is open: the exchange goes on behind
  // it, and an error met meanwhile waits in `pendingError_` for it to close.
  bool recordingBoxOpen_ = false;
  std::exception_ptr pendingError_;

  std::function<BootClock::time_point()> scheduleNow_ = [] { return BootClock::now(); };
  // The previous tick, or the timer's restart if that came later.
  BootClock::time_point lastTick_{};

  SaveFileChooser chooseSaveFile_;
  OpenFileChooser chooseOpenFile_;
  std::shared_ptr<const setup::Setup> setup_;
  // The codes of the last run that read the inputs: the tips follow a change
  // of language or setup without waiting for the next run.
  std::optional<std::array<std::uint8_t, 2>> lastInputs_;
  std::unique_ptr<DesktopNotifier> notifier_;
  // None without alarms in the setup.
  std::unique_ptr<alarm::AlarmSession> alarms_;
  // Where the alarms' time since the start counts from: the setup's use. A
  // recording counts its own.
  BootClock::time_point alarmsStart_{};
  std::vector<QAction*> alarmItems_;
  // Last, so that it goes first: the recording ends while the window is
  // still whole.
  std::unique_ptr<RecordingSession> recording_;
};

}  // namespace volmira
