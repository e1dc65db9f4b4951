#pragma once

// The chart window: both inputs against time, live from the panel's runs or
// from a recording file opened read-only, with the span, the way back to
// live, and the picture of what is shown (chart/chart_picture.h). A recording
// is read on a thread of its own (chart/recording_load.h), with a progress
// bar and a cancel.

#include <QPointer>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "chart/chart_texts.h"
#include "chart/chart_units.h"
#include "chart/chart_view.h"
#include "chart/elided_label.h"
#include "chart/recording_load.h"
#include "chartdata/alarm_marks.h"
#include "chartdata/sample_store.h"
#include "exchange/run_result.h"
#include "recording/csv_reader.h"

class QAction;
class QComboBox;
class QLabel;
class QMessageBox;
class QPainter;
class QProgressBar;
class QPushButton;

namespace volmira {

namespace setup {
struct Setup;
}
namespace alarm {
struct AlarmEvent;
}

class ChartWindow : public QWidget {
  Q_OBJECT

 public:
  // Asks for a file name: (parent, caption, filter) -> the name, empty when
  // the user cancelled. The file dialogs by default; tests put their own.
  using FileDialog = std::function<QString(QWidget*, const QString&, const QString&)>;

  // A top-level window even with a parent, which then owns it.
  explicit ChartWindow(QWidget* parent = nullptr);
  ~ChartWindow() override;

  void SetFrench(bool french);
  bool French() const { return texts_ == &kFrenchChartTexts; }

  void SetOpenDialog(FileDialog dialog) { openDialog_ = std::move(dialog); }
  void SetSaveDialog(FileDialog dialog) { saveDialog_ = std::move(dialog); }
  void SetSetupDialog(FileDialog dialog) { setupDialog_ = std::move(dialog); }

  // The panel's setup: live runs are shown in its units; none, in volts.
  void SetSetup(const std::shared_ptr<const setup::Setup>& setup);

  // Shows the recording on view in the units of the setup file at `path`,
  // from its raw codes, whatever it was shown in; the source then says
  // "scaled with FILE". A file that does not load is said in a message box
  // and nothing changes. False then, and while live (the panel's setup is
  // the live view's).
  bool ApplySetup(const QString& path);

  // The file the panel is recording to, shown beside "Live"; empty when it
  // is not recording.
  void SetLiveRecording(const QString& fileName);

  ChartView* View() const { return view_; }
  bool ShowingRecording() const { return showingRecording_; }
  const SampleStore& LiveStore() const { return live_; }
  const AlarmMarks& LiveMarks() const { return liveMarks_; }

  // Called on the loading thread at every step of its progress, before it
  // looks for a cancel; tests hold a load there. It must return before the
  // window is destroyed.
  using LoadHook = RecordingLoadHook;
  void SetLoadHook(LoadHook hook) { loadHook_ = std::move(hook); }

  // Reads a recording on another thread with a progress bar and a cancel,
  // then shows it; on a bad file says what is wrong in a message box and
  // keeps what was shown. A load under way is cancelled first.
  void StartLoading(const QString& path);
  // Stops the load under way; what was shown stays.
  void CancelLoading();
  bool Loading() const { return load_ != nullptr; }

  // StartLoading, then waits for the end with the event loop running: for
  // the demo and tests. True when loaded.
  bool LoadRecording(const QString& path);

  // What is wrong with a file, in the window's language.
  QString ProblemText(const CsvReadError& error) const;

  // The picture of what is shown: a header with the source, the time range
  // and its zone, and the span; the plot; the readouts. Saved as PNG, JPEG or
  // SVG after the name's ending; returns why it could not be, in the
  // window's language, or nothing when saved.
  QString SavePictureTo(const QString& path) const;
  QSize PictureSize() const;
  void PaintPicture(QPainter& painter) const;
  // The header's lines, top to bottom.
  QStringList PictureHeader() const;

  // The alarms the panel judged a run to raise or clear, marked at the run's
  // start as a recording's notes mark them at their row.
  void AddAlarmEvents(const std::vector<alarm::AlarmEvent>& events,
                      std::chrono::steady_clock::time_point runStarted);

 public slots:
  // Every run of the panel, from program start, recording or not.
  void AddRun(const volmira::RunResult& run);
  void ShowLive();
  void OpenRecording();
  void SavePicture();
  // Asks for a setup file, then ApplySetup.
  void ChooseSetup();

 signals:
  // A load ended: shown, refused or cancelled.
  void loadFinished(bool loaded);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ApplyTexts();
  void UpdateReadouts();
  void UpdateSource();
  void ShowMessage(const QString& text);
  QString CutText() const;
  // " — scaled with FILE" after Apply setup…, else nothing.
  QString ScaledText() const;
  void ShowUnits();
  // Inside the free area of the panel's screen, over the panel.
  void PlaceOnScreen();

  // What a load shares with its thread.
  struct Load;
  void EndLoading(const std::shared_ptr<Load>& load);

  const ChartTexts* texts_ = &kEnglishChartTexts;
  SampleStore live_;
  AlarmMarks liveMarks_;
  std::unique_ptr<SampleStore> recording_;
  AlarmMarks recordingMarks_;
  QString recordingName_;
  QString liveRecordingName_;
  bool showingRecording_ = false;
  RecordingCut recordingCut_ = RecordingCut::kNone;
  std::size_t recordingRows_ = 0;
  ChartUnits liveUnits_ = VoltUnits();
  ChartUnits recordingUnits_ = VoltUnits();
  QString scaledWith_;  // the setup file applied to the recording

  ChartView* view_ = nullptr;
  QComboBox* spanBox_ = nullptr;
  QLabel* spanLabel_ = nullptr;
  ElidedLabel* sourceLabel_ = nullptr;
  bool placed_ = false;
  std::array<QLabel*, kInputCount> readouts_{};
  QAction* liveAction_ = nullptr;
  QAction* openAction_ = nullptr;
  QAction* saveAction_ = nullptr;
  QAction* applySetupAction_ = nullptr;
  FileDialog openDialog_;
  FileDialog saveDialog_;
  FileDialog setupDialog_;
  QPointer<QMessageBox> message_;
  QWidget* loadBar_ = nullptr;
  QLabel* loadLabel_ = nullptr;
  QProgressBar* loadProgress_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  LoadHook loadHook_;
  std::shared_ptr<Load> load_;
  // Last, so that it is stopped and joined before anything it posts to goes.
  std::jthread loader_;
};

}  // namespace volmira
