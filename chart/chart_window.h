#pragma once

// The chart window: both inputs against time, live from the panel's runs or
// from a recording file opened read-only, with the span, the way back to
// live, and the picture of what is shown.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "chart/chart_texts.h"
#include "chart/chart_view.h"
#include "chart/sample_store.h"
#include "exchange/run_result.h"

class QAction;
class QComboBox;
class QLabel;
class QMessageBox;

namespace volmira {

struct CsvReadError;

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

  ChartView* View() const { return view_; }
  bool ShowingRecording() const { return showingRecording_; }
  const SampleStore& LiveStore() const { return live_; }

  // Loads a recording and shows it; on a bad file says what is wrong in a
  // message box and keeps what was shown. True when loaded.
  bool LoadRecording(const QString& path);

  // What is wrong with a file, in the window's language.
  QString ProblemText(const CsvReadError& error) const;

 public slots:
  // Every run of the panel, from program start, recording or not.
  void AddRun(const volmira::RunResult& run);
  void ShowLive();
  void OpenRecording();
  void SavePicture();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ApplyTexts();
  void UpdateReadouts();
  void UpdateSource();
  void ShowMessage(const QString& text);

  const ChartTexts* texts_ = &kEnglishChartTexts;
  SampleStore live_;
  std::unique_ptr<SampleStore> recording_;
  QString recordingName_;
  bool showingRecording_ = false;

  ChartView* view_ = nullptr;
  QComboBox* spanBox_ = nullptr;
  QLabel* spanLabel_ = nullptr;
  QLabel* sourceLabel_ = nullptr;
  std::array<QLabel*, kInputCount> readouts_{};
  QAction* liveAction_ = nullptr;
  QAction* openAction_ = nullptr;
  QAction* saveAction_ = nullptr;
  FileDialog openDialog_;
  FileDialog saveDialog_;
  QPointer<QMessageBox> message_;
};

}  // namespace volmira
