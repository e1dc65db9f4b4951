/*
 * Shows either the panel's live runs or one recording in a single ChartView, and moves that view
 * between the two. Live runs go on being stored while a recording is shown. A recording is read by
 * loader_, which reports to the window's thread through queued calls; EndLoading then hands the
 * result to the view. The view works on borrowed pointers to stores and marks, so it must be
 * pointed elsewhere before any of them is freed. Each load has its own shared Load object, and
 * comparing it with load_ weeds out reports of a load since replaced.
 */
#include "chart/chart_window.h"

#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <optional>

#include "chart/chart_picture.h"
#include "chart/recording_load.h"
#include "recording/csv_format.h"

namespace volmira {

namespace {

QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Steady time has an arbitrary start and fits only for differences, which is why AddRun passes the
// wall time beside it. Fractions are cut: 1.9 ms becomes 1.
SampleTime MsOf(std::chrono::steady_clock::time_point at) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

// A recording opens on the whole of it.
constexpr int kAllIndex = static_cast<int>(ChartSpan::kAll);

// Of the progress bar, the whole way.
constexpr int kFullPercent = 100;

}  // namespace

// Held by the window, the thread and each posted call, so it outlives whichever lets go first.
struct ChartWindow::Load {
  std::filesystem::path path;
  QString name;
  LoadHook hook;
  // Written by the thread before it posts its end, read after.
  RecordingLoad result;
};

ChartWindow::ChartWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("chartWindow"));

  auto* toolBar = new QToolBar(this);
  toolBar->setObjectName(QStringLiteral("chartToolBar"));
  toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  spanLabel_ = new QLabel(toolBar);
  spanLabel_->setObjectName(QStringLiteral("spanLabel"));
  spanBox_ = new QComboBox(toolBar);
  spanBox_->setObjectName(QStringLiteral("spanBox"));
  // Only places are made here; ApplyTexts names them. An item's index is cast to ChartSpan, so the
  // items must keep the order of the enum.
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
  applySetupAction_ = toolBar->addAction(QString());
  applySetupAction_->setObjectName(QStringLiteral("applySetupAction"));
  applySetupAction_->setEnabled(false);
  toolBar->widgetForAction(applySetupAction_)->setObjectName(QStringLiteral("applySetupButton"));

  sourceLabel_ = new ElidedLabel(this);
  sourceLabel_->setObjectName(QStringLiteral("sourceLabel"));
  loadBar_ = new QWidget(this);
  loadBar_->setObjectName(QStringLiteral("loadBar"));
  loadLabel_ = new QLabel(loadBar_);
  loadLabel_->setObjectName(QStringLiteral("loadLabel"));
  // File names and the setup's names are shown as they are, never as markup.
  loadLabel_->setTextFormat(Qt::PlainText);
  loadProgress_ = new QProgressBar(loadBar_);
  loadProgress_->setObjectName(QStringLiteral("loadProgress"));
  loadProgress_->setRange(0, kFullPercent);
  cancelButton_ = new QPushButton(loadBar_);
  cancelButton_->setObjectName(QStringLiteral("cancelLoadButton"));
  auto* loadLayout = new QHBoxLayout(loadBar_);
  loadLayout->setContentsMargins(0, 0, 0, 0);
  loadLayout->addWidget(loadLabel_);
  loadLayout->addWidget(loadProgress_, 1);
  loadLayout->addWidget(cancelButton_);
  loadBar_->hide();
  view_ = new ChartView(this);
  // The view gets the addresses of members, which stay put as long as the window lives.
  view_->SetStore(&live_);
  view_->SetMarks(&liveMarks_);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(toolBar);
  layout->addWidget(sourceLabel_);
  layout->addWidget(loadBar_);
  layout->addWidget(view_, 1);
  for (std::size_t i = 0; i < readouts_.size(); ++i) {
    readouts_[i] = new QLabel(this);
    readouts_[i]->setObjectName(QStringLiteral("readout%1").arg(i + 1));
    readouts_[i]->setTextFormat(Qt::PlainText);
    readouts_[i]->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(readouts_[i]);
  }

  // Done before the connection below, so that taking over the view's span does not set it again.
  spanBox_->setCurrentIndex(static_cast<int>(view_->Span()));
  connect(spanBox_, &QComboBox::currentIndexChanged, this,
          [this](int index) { view_->SetSpan(static_cast<ChartSpan>(index)); });
  // Connected to triggered, not toggled: setChecked emits no triggered, so the code can tick or
  // untick the action without calling ShowLive.
  connect(liveAction_, &QAction::triggered, this, &ChartWindow::ShowLive);
  connect(openAction_, &QAction::triggered, this, &ChartWindow::OpenRecording);
  connect(saveAction_, &QAction::triggered, this, &ChartWindow::SavePicture);
  connect(applySetupAction_, &QAction::triggered, this, &ChartWindow::ChooseSetup);
  connect(cancelButton_, &QPushButton::clicked, this, &ChartWindow::CancelLoading);
  // The view may follow the end of a recording too, but the action is ticked only for live data.
  connect(view_, &ChartView::followingChanged, this,
          [this](bool following) { liveAction_->setChecked(following && !showingRecording_); });
  connect(view_, &ChartView::viewChanged, this, &ChartWindow::UpdateReadouts);

  openDialog_ = [](QWidget* dialogParent, const QString& caption, const QString& filter) {
    return QFileDialog::getOpenFileName(dialogParent, caption, QString(), filter);
  };
  // A copy: SetOpenDialog later on leaves the setup dialog as it is.
  setupDialog_ = openDialog_;
  saveDialog_ = [](QWidget* dialogParent, const QString& caption, const QString& filter) {
    return QFileDialog::getSaveFileName(dialogParent, caption, QStringLiteral("volmira-chart.png"),
                                        filter);
  };

  // Needs every widget above, the view and the readouts included, so it comes after they are
  // built.
  ApplyTexts();
  resize(900, 500);
}

ChartWindow::~ChartWindow() = default;

// French() compares this pointer, so it must point to one of these two tables and never to a copy.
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
  applySetupAction_->setText(FromUtf8(texts_->applySetup));
  applySetupAction_->setToolTip(FromUtf8(texts_->applySetupTip));
  // The label depends on a file name and is otherwise written by StartLoading, so a change of
  // language mid-load has to rewrite it.
  if (load_ != nullptr) loadLabel_->setText(FromUtf8(texts_->loading).arg(load_->name));
  cancelButton_->setText(FromUtf8(texts_->cancel));
  // Before UpdateReadouts, which takes its lines from the view in the view's language.
  view_->SetTexts(*texts_);
  UpdateSource();
  UpdateReadouts();
}

// While a recording is shown the name is only stored; it appears when ShowLive updates the source.
void ChartWindow::SetLiveRecording(const QString& fileName) {
  liveRecordingName_ = fileName;
  UpdateSource();
}

void ChartWindow::UpdateSource() {
  if (!showingRecording_) {
    sourceLabel_->SetFullText(liveRecordingName_.isEmpty()
                                  ? FromUtf8(texts_->sourceLive)
                                  : FromUtf8(texts_->sourceLiveRecording).arg(liveRecordingName_));
    return;
  }
  QString source = FromUtf8(texts_->sourceRecording).arg(recordingName_) + ScaledText();
  if (recordingCut_ != RecordingCut::kNone) source += QStringLiteral(" \u2014 ") + CutText();
  sourceLabel_->SetFullText(source);
}

QString ChartWindow::CutText() const {
  if (recordingCut_ == RecordingCut::kBeforeHeader) return FromUtf8(texts_->cutBeforeHeader);
  // French says "0 ligne", English "0 rows".
  const bool one = recordingRows_ == 1 || (French() && recordingRows_ == 0);
  // One row takes the singular in both languages and two the plural; none is singular only in
  // French.
  return FromUtf8(one ? texts_->cutLastLineOne : texts_->cutLastLine)
      .arg(static_cast<qulonglong>(recordingRows_));
}

void ChartWindow::UpdateReadouts() {
  for (std::size_t i = 0; i < readouts_.size(); ++i) {
    readouts_[i]->setText(view_->ReadoutText(static_cast<int>(i)));
  }
}

// A run that failed or brought no inputs is still added, with empty inputs, so its place in time
// is kept.
void ChartWindow::AddRun(const RunResult& run) {
  std::optional<RawInputs> inputs;
  if (run.status == RunStatus::kOk && run.inputs) inputs = *run.inputs;
  live_.Add(MsOf(run.startedSteady), run.startedAt, inputs);
  // Hidden, the view has nothing to paint; it catches up when shown.
  if (!showingRecording_ && isVisible()) view_->DataChanged();
}

// Placed at the first showing only, so a window the user has moved stays where it was when shown
// again.
void ChartWindow::showEvent(QShowEvent* event) {
  // Before the window is mapped: it appears where it is put.
  if (!placed_) {
    placed_ = true;
    PlaceOnScreen();
  }
  QWidget::showEvent(event);
  // Runs that came while the window was hidden were only stored.
  if (!showingRecording_) view_->DataChanged();
}

// Works on the geometry without the frame, as setGeometry does; the free area is therefore first
// made smaller by the frame's margins.
void ChartWindow::PlaceOnScreen() {
  const QWidget* panel = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
  QScreen* const screen = panel != nullptr ? panel->screen() : this->screen();
  if (screen == nullptr) return;
  const QRect available = screen->availableGeometry();
  // The frame is not known before the window is shown: the panel's is taken
  // as a measure.
  QMargins frame;
  // With no visible panel there is nothing to measure: the margins stay zero and the window is
  // centred on the screen's free area.
  if (panel != nullptr && panel->isVisible()) {
    const QRect outer = panel->frameGeometry();
    const QRect inner = panel->geometry();
    frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                     outer.right() - inner.right(), outer.bottom() - inner.bottom());
  }
  const QRect room = available.marginsRemoved(frame);
  const QSize size = this->size().boundedTo(room.size()).expandedTo(minimumSize());
  QRect placed(QPoint(0, 0), size);
  placed.moveCenter(panel != nullptr && panel->isVisible() ? panel->geometry().center()
                                                           : room.center());
  // QRect::right() is the last pixel inside, hence the + 1. In a room from 1 to 1918 a window 900
  // wide may start at 1019 at most, and then ends at 1918.
  placed.moveLeft(std::clamp(placed.left(), room.left(), room.right() + 1 - size.width()));
  placed.moveTop(std::clamp(placed.top(), room.top(), room.bottom() + 1 - size.height()));
  setGeometry(placed);
}

// Returns from a recording to the live data; when already live it only makes the view follow
// again.
void ChartWindow::ShowLive() {
  if (showingRecording_) {
    // Cleared first, because UpdateSource below picks its text by this flag.
    showingRecording_ = false;
    scaledWith_.clear();
    view_->SetStore(&live_);
    view_->SetMarks(&liveMarks_);
    ShowUnits();
    // Only now, with the view back on live_, may the recording's store be freed.
    recording_.reset();
    recordingMarks_.Clear();
    UpdateSource();
  }
  view_->Follow();
  // A click on a checkable action flips it, so clicking while live would untick it; this ticks it
  // again.
  liveAction_->setChecked(true);
}

void ChartWindow::OpenRecording() {
  const QString path =
      openDialog_(this, FromUtf8(texts_->openCaption), FromUtf8(texts_->recordingFilter));
  if (!path.isEmpty()) StartLoading(path);
}

void ChartWindow::StartLoading(const QString& path) {
  // Only asks the old thread to stop. The wait for it comes at the assignment to loader_ below, on
  // the window's own thread.
  CancelLoading();
  auto load = std::make_shared<Load>();
  load->path = std::filesystem::path(path.toStdString());
  load->name = QFileInfo(path).fileName();
  load->hook = loadHook_;
  // Set before the thread starts, so that its first report already finds itself current.
  load_ = load;
  loadProgress_->setValue(0);
  loadLabel_->setText(FromUtf8(texts_->loading).arg(load->name));
  cancelButton_->setEnabled(true);
  loadBar_->show();
  openAction_->setEnabled(false);
  applySetupAction_->setEnabled(false);

  // Runs on the loading thread and must not touch widgets, so the percentage is posted to the
  // window's thread. Reports still queued from a replaced load fail the comparison and are
  // dropped.
  const auto showPercent = [this, load](int percent) {
    QMetaObject::invokeMethod(
        this,
        [this, load, percent] {
          if (load == load_) loadProgress_->setValue(percent);
        },
        Qt::QueuedConnection);
  };
  // Assigning joins the thread of a cancelled load, which stops at its next
  // step.
  loader_ = std::jthread([this, load, showPercent](const std::stop_token& stop) {
    // No lock is needed: the result is complete before the call below is posted, and the window
    // reads it only in EndLoading. With the window as context, the posted call is dropped if the
    // window is destroyed first.
    load->result = LoadRecordingStore(load->path, load->hook, stop, showPercent);
    QMetaObject::invokeMethod(
        this, [this, load] { EndLoading(load); }, Qt::QueuedConnection);
  });
}

// Returns at once and leaves load_ set, so Loading() stays true until the thread's end arrives in
// EndLoading.
void ChartWindow::CancelLoading() {
  if (load_ == nullptr) return;
  loader_.request_stop();
  // The thread says when it has stopped; until then no second cancel.
  cancelButton_->setEnabled(false);
}

// Runs on the window's thread once for each finished thread. A replaced load returns at the first
// test and emits no loadFinished; only the current one does.
void ChartWindow::EndLoading(const std::shared_ptr<Load>& load) {
  // The end of a load replaced by another.
  if (load != load_) return;
  // It has posted its last: the join is immediate.
  if (loader_.joinable()) loader_.join();
  // The parameter refers to the posted call's own copy, so the load lives on here. Resetting
  // before any message or signal lets a receiver of loadFinished see Loading() as false.
  load_.reset();
  loadBar_->hide();
  openAction_->setEnabled(true);
  // A failed or cancelled load leaves the old content in place, and the action is enabled again
  // only if that is a recording.
  applySetupAction_->setEnabled(showingRecording_);
  RecordingLoad& result = load->result;
  if (result.error) {
    ShowMessage(FromUtf8(texts_->openFailed).arg(load->name, ProblemText(*result.error)));
    emit loadFinished(false);
    return;
  }
  // The user asked for this end, so no message is shown.
  if (result.cancelled) {
    emit loadFinished(false);
    return;
  }
  // The view lets go of the store it shows before that store goes.
  view_->SetStore(result.store.get());
  // Moving the pointer leaves the new store at the address the view was just given; the assignment
  // frees the previous recording.
  recording_ = std::move(result.store);
  recordingMarks_ = std::move(result.marks);
  view_->SetMarks(&recordingMarks_);
  recordingName_ = load->name;
  recordingCut_ = result.cut;
  recordingRows_ = result.rows;
  recordingUnits_ = std::move(result.units);
  scaledWith_.clear();
  // Before UpdateSource, which would otherwise still describe the live data.
  showingRecording_ = true;
  ShowUnits();
  liveAction_->setChecked(false);
  // A change of index reaches the view through the box's signal, which sets its span.
  spanBox_->setCurrentIndex(kAllIndex);
  UpdateSource();
  // Once, at the opening: the chart goes on in volts.
  if (!result.setupProblem.empty()) {
    ShowMessage(FromUtf8(texts_->headSetupFailed)
                    .arg(load->name, QString::fromStdString(result.setupProblem)));
  }
  // Last, so that receivers find the recording, its source text and the span in place.
  emit loadFinished(true);
}

// The signal is connected before the load starts, and the end comes as a queued call, so the loop
// cannot miss it. If another load replaces this one meanwhile, the answer is that of the later
// load. A window destroyed during the wait ends the loop with false, and no member is touched
// afterwards.
bool ChartWindow::LoadRecording(const QString& path) {
  QEventLoop loop;
  bool loaded = false;
  connect(this, &ChartWindow::loadFinished, &loop, [&](bool ok) {
    loaded = ok;
    loop.quit();
  });
  connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
  StartLoading(path);
  loop.exec();
  return loaded;
}

// There is no default case: a problem not listed here would give an empty description.
QString ChartWindow::ProblemText(const CsvReadError& error) const {
  QString what;
  switch (error.problem) {
    case CsvProblem::kUnreadable:
      what = FromUtf8(texts_->unreadable).arg(QString::fromStdString(error.text));
      break;
    case CsvProblem::kBinary:
      what = FromUtf8(texts_->binary);
      break;
    case CsvProblem::kWrongHeader:
      what = FromUtf8(texts_->wrongHeader).arg(FromUtf8(kCsvHeader));
      break;
    case CsvProblem::kFieldCount:
      what = FromUtf8(texts_->fieldCount).arg(error.fields).arg(error.expectedFields);
      break;
    case CsvProblem::kBadValue:
      // Both strings go into one arg call, so a "%2" inside the column's name is not taken for a
      // place to fill.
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
    case CsvProblem::kNotRegularFile:
      what = FromUtf8(texts_->notRegularFile);
      break;
  }
  // Without a positive line number the problem is told without a place.
  if (error.line <= 0) return what;
  // The description is filled in last, so a percent sign and digit in the file's own text are left
  // alone.
  return FromUtf8(texts_->atLine).arg(error.line).arg(what);
}

void ChartWindow::SavePicture() {
  QString path = saveDialog_(this, FromUtf8(texts_->saveCaption), FromUtf8(texts_->pictureFilter));
  if (path.isEmpty()) return;
  // "chart" becomes "chart.png", while "chart.svg" keeps its ending, which decides the format.
  if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".png");
  const QString problem = SavePictureTo(path);
  if (!problem.isEmpty()) ShowMessage(FromUtf8(texts_->saveFailed).arg(path, problem));
}

QStringList ChartWindow::PictureHeader() const {
  QStringList lines{showingRecording_ ? recordingName_ + ScaledText()
                                      : FromUtf8(texts_->sourceLive)};
  // Asked for its zone only, which is named beside the two times.
  const TimeAxisLayout axis = view_->TimeAxis();
  // Empty when there is no wall time to give, in which case a line says there are no runs.
  const std::optional<std::pair<std::int64_t, std::int64_t>> wall = view_->VisibleWall();
  if (wall) {
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    lines.append(FromUtf8(texts_->pictureRange)
                     .arg(QDateTime::fromMSecsSinceEpoch(wall->first).toString(format),
                          QDateTime::fromMSecsSinceEpoch(wall->second).toString(format),
                          axis.zone));
  } else {
    lines.append(FromUtf8(texts_->noRuns));
  }
  lines.append(FromUtf8(texts_->summarySpan).arg(view_->SpanText()));
  return lines;
}

// Size, painting and saving use the same view and font, so that the size given here fits what is
// painted.
QSize ChartWindow::PictureSize() const {
  return ChartPictureSize(*view_, font());
}

void ChartWindow::PaintPicture(QPainter& painter) const {
  PaintChartPicture(painter, *view_, font(), PictureHeader());
}

QString ChartWindow::SavePictureTo(const QString& path) const {
  return SaveChartPicture(path, *view_, font(), PictureHeader(), *texts_);
}

// message_ is a QPointer and the box deletes itself on closing, so it turns null by itself and the
// next problem opens a new box.
void ChartWindow::ShowMessage(const QString& text) {
  // One box at a time: a second problem replaces the text of the first.
  if (message_ == nullptr) {
    message_ = new QMessageBox(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
    message_->setObjectName(QStringLiteral("chartMessage"));
    message_->setTextFormat(Qt::PlainText);
    message_->setAttribute(Qt::WA_DeleteOnClose);
    // Unlike exec, open returns at once, so EndLoading goes on to emit loadFinished while the box
    // is still up.
    message_->open();
  } else {
    message_->setText(text);
    message_->raise();
  }
}

}  // namespace volmira
