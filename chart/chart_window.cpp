#include "chart/chart_window.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QToolBar>
#include <QVBoxLayout>

#include "recording/csv_format.h"
#include "recording/csv_reader.h"

namespace volmira {

namespace {

QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

SampleTime MsOf(std::chrono::steady_clock::time_point at) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

// A recording opens on the whole of it.
constexpr int kAllIndex = static_cast<int>(ChartSpan::kAll);

}  // namespace

ChartWindow::ChartWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("chartWindow"));

  auto* toolBar = new QToolBar(this);
  toolBar->setObjectName(QStringLiteral("chartToolBar"));
  toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  spanLabel_ = new QLabel(toolBar);
  spanLabel_->setObjectName(QStringLiteral("spanLabel"));
  spanBox_ = new QComboBox(toolBar);
  spanBox_->setObjectName(QStringLiteral("spanBox"));
  for (int i = 0; i < static_cast<int>(kEnglishChartTexts.spans.size()); ++i) spanBox_->addItem({});
  toolBar->addWidget(spanLabel_);
  toolBar->addWidget(spanBox_);
  liveAction_ = toolBar->addAction(QString());
  liveAction_->setObjectName(QStringLiteral("liveAction"));
  liveAction_->setCheckable(true);
  liveAction_->setChecked(true);
  toolBar->addSeparator();
  openAction_ = toolBar->addAction(QString());
  openAction_->setObjectName(QStringLiteral("openRecordingAction"));
  openAction_->setShortcut(QKeySequence::Open);
  saveAction_ = toolBar->addAction(QString());
  saveAction_->setObjectName(QStringLiteral("savePictureAction"));
  saveAction_->setShortcut(QKeySequence::Save);

  sourceLabel_ = new QLabel(this);
  sourceLabel_->setObjectName(QStringLiteral("sourceLabel"));
  view_ = new ChartView(this);
  view_->SetStore(&live_);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(toolBar);
  layout->addWidget(sourceLabel_);
  layout->addWidget(view_, 1);
  for (std::size_t i = 0; i < readouts_.size(); ++i) {
    readouts_[i] = new QLabel(this);
    readouts_[i]->setObjectName(QStringLiteral("readout%1").arg(i + 1));
    readouts_[i]->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(readouts_[i]);
  }

  spanBox_->setCurrentIndex(static_cast<int>(view_->Span()));
  connect(spanBox_, &QComboBox::currentIndexChanged, this,
          [this](int index) { view_->SetSpan(static_cast<ChartSpan>(index)); });
  connect(liveAction_, &QAction::triggered, this, &ChartWindow::ShowLive);
  connect(openAction_, &QAction::triggered, this, &ChartWindow::OpenRecording);
  connect(saveAction_, &QAction::triggered, this, &ChartWindow::SavePicture);
  connect(view_, &ChartView::followingChanged, this,
          [this](bool following) { liveAction_->setChecked(following && !showingRecording_); });
  connect(view_, &ChartView::viewChanged, this, &ChartWindow::UpdateReadouts);

  openDialog_ = [](QWidget* dialogParent, const QString& caption, const QString& filter) {
    return QFileDialog::getOpenFileName(dialogParent, caption, QString(), filter);
  };
  saveDialog_ = [](QWidget* dialogParent, const QString& caption, const QString& filter) {
    return QFileDialog::getSaveFileName(dialogParent, caption, QStringLiteral("volmira-chart.png"),
                                        filter);
  };

  ApplyTexts();
  resize(900, 500);
}

ChartWindow::~ChartWindow() = default;

void ChartWindow::SetFrench(bool french) {
  texts_ = french ? &kFrenchChartTexts : &kEnglishChartTexts;
  ApplyTexts();
}

void ChartWindow::ApplyTexts() {
  setWindowTitle(FromUtf8(texts_->title));
  spanLabel_->setText(FromUtf8(texts_->spanLabel) + QLatin1Char(' '));
  for (int i = 0; i < spanBox_->count(); ++i) {
    spanBox_->setItemText(i, FromUtf8(texts_->spans[static_cast<std::size_t>(i)]));
  }
  liveAction_->setText(FromUtf8(texts_->live));
  liveAction_->setToolTip(FromUtf8(texts_->liveTip));
  openAction_->setText(FromUtf8(texts_->open));
  saveAction_->setText(FromUtf8(texts_->save));
  view_->SetTexts(*texts_);
  UpdateSource();
  UpdateReadouts();
}

void ChartWindow::UpdateSource() {
  sourceLabel_->setText(showingRecording_ ? FromUtf8(texts_->sourceRecording).arg(recordingName_)
                                          : FromUtf8(texts_->sourceLive));
}

void ChartWindow::UpdateReadouts() {
  for (std::size_t i = 0; i < readouts_.size(); ++i) {
    readouts_[i]->setText(view_->ReadoutText(static_cast<int>(i)));
  }
}

void ChartWindow::AddRun(const RunResult& run) {
  std::optional<RawInputs> inputs;
  if (run.status == RunStatus::kOk && run.inputs) inputs = *run.inputs;
  live_.Add(MsOf(run.startedSteady), run.startedAt, inputs);
  // Hidden, the view has nothing to paint; it catches up when shown.
  if (!showingRecording_ && isVisible()) view_->DataChanged();
}

void ChartWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Runs that came while the window was hidden were only stored.
  if (!showingRecording_) view_->DataChanged();
}

void ChartWindow::ShowLive() {
  if (showingRecording_) {
    showingRecording_ = false;
    view_->SetStore(&live_);
    recording_.reset();
    UpdateSource();
  }
  view_->Follow();
  liveAction_->setChecked(true);
}

void ChartWindow::OpenRecording() {
  const QString path =
      openDialog_(this, FromUtf8(texts_->openCaption), FromUtf8(texts_->recordingFilter));
  if (!path.isEmpty()) LoadRecording(path);
}

bool ChartWindow::LoadRecording(const QString& path) {
  std::vector<RecordedRow> rows;
  {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
      rows = ReadRecording(std::filesystem::path(path.toStdString()));
    } catch (const RecordingReadError& error) {
      QApplication::restoreOverrideCursor();
      ShowMessage(
          FromUtf8(texts_->openFailed).arg(QFileInfo(path).fileName(), ProblemText(error.Error())));
      return false;
    }
    QApplication::restoreOverrideCursor();
  }
  auto store = std::make_unique<SampleStore>();
  for (const RecordedRow& row : rows) {
    std::optional<RawInputs> inputs;
    if (row.status == RecordedStatus::kOk) inputs = row.inputs;
    store->Add(row.elapsed.count(), row.time, inputs);
  }
  recording_ = std::move(store);
  recordingName_ = QFileInfo(path).fileName();
  showingRecording_ = true;
  liveAction_->setChecked(false);
  spanBox_->setCurrentIndex(kAllIndex);
  view_->SetStore(recording_.get());
  UpdateSource();
  return true;
}

QString ChartWindow::ProblemText(const CsvReadError& error) const {
  QString what;
  switch (error.problem) {
    case CsvProblem::kUnreadable:
      what = FromUtf8(texts_->unreadable).arg(QString::fromStdString(error.text));
      break;
    case CsvProblem::kBinary:
      what = FromUtf8(texts_->binary);
      break;
    case CsvProblem::kNoHeader:
      what = FromUtf8(texts_->noHeader);
      break;
    case CsvProblem::kWrongHeader:
      what = FromUtf8(texts_->wrongHeader).arg(FromUtf8(kCsvHeader));
      break;
    case CsvProblem::kFieldCount:
      what = FromUtf8(texts_->fieldCount).arg(error.fields);
      break;
    case CsvProblem::kBadValue:
      what = FromUtf8(texts_->badValue)
                 .arg(QString::fromStdString(error.column), QString::fromStdString(error.text));
      break;
    case CsvProblem::kBadStatus:
      what = FromUtf8(texts_->badStatus).arg(QString::fromStdString(error.text));
      break;
    case CsvProblem::kInputsMismatch:
      what = FromUtf8(texts_->inputsMismatch);
      break;
    case CsvProblem::kOpenQuote:
      what = FromUtf8(texts_->openQuote);
      break;
    case CsvProblem::kNoLineEnd:
      what = FromUtf8(texts_->noLineEnd);
      break;
  }
  if (error.line <= 0) return what;
  return FromUtf8(texts_->atLine).arg(error.line).arg(what);
}

void ChartWindow::SavePicture() {
  QString path = saveDialog_(this, FromUtf8(texts_->saveCaption), FromUtf8(texts_->pictureFilter));
  if (path.isEmpty()) return;
  if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".png");
  if (!view_->grab().save(path, "PNG")) {
    ShowMessage(FromUtf8(texts_->saveFailed).arg(path));
  }
}

void ChartWindow::ShowMessage(const QString& text) {
  // One box at a time: a second problem replaces the text of the first.
  if (message_ == nullptr) {
    message_ = new QMessageBox(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
    message_->setObjectName(QStringLiteral("chartMessage"));
    message_->setAttribute(Qt::WA_DeleteOnClose);
    message_->open();
  } else {
    message_->setText(text);
    message_->raise();
  }
}

}  // namespace volmira
