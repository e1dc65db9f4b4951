/*
 * Starts the main window on a simulated bus and drives it through its real controls, by clicks,
 * keys and triggered actions. Start has to come before anything that looks up a control, since the
 * lookups go through the window it makes. Message boxes are handled from a timer, because a modal
 * box keeps the code that opened it waiting while its own event loop still delivers timeouts. The
 * save dialog is replaced by a callback that logs the request and answers with savePath.
 */
#include "tests/support/window_fixture.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <QTest>
#include <QToolButton>
#include <algorithm>

#include "app/spin_button.h"

namespace volmira::test {

namespace {

// Looks the label up by the object name Qt gives it inside a message box. The result is empty when
// the label or its accessible interface is missing.
QString AccessibleText(const QMessageBox& box) {
  auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
  QAccessibleInterface* readable =
      label != nullptr ? QAccessible::queryAccessibleInterface(label) : nullptr;
  return readable != nullptr ? readable->text(QAccessible::Name) : QString();
}

}  // namespace

BoxCloser::BoxCloser(const QTimer* timer1, std::function<bool()> mayClose)
    : timer1_(timer1), mayClose_(std::move(mayClose)) {
  poll_.setInterval(10);
  // The lambda uses this object, which is sound because poll_ is the last member: it is destroyed
  // first and takes the connection with it.
  QObject::connect(&poll_, &QTimer::timeout, [this] { Poll(); });
  poll_.start();
}

int BoxCloser::OpenNow() const {
  int open = 0;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (qobject_cast<QMessageBox*>(widget) != nullptr && widget->isVisible()) ++open;
  }
  return open;
}

void BoxCloser::Poll() {
  // Taken before a box is closed below, so boxes stacked on each other are counted together.
  mostOpenAtOnce = std::max(mostOpenAtOnce, OpenNow());
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    if (box == nullptr || !box->isVisible()) continue;
    // The entries are QPointers, which turn null when their box is destroyed, so a later box at
    // the same address still counts as new.
    const bool known =
        std::any_of(open_.begin(), open_.end(), [box](const auto& entry) { return entry == box; });
    if (known) continue;
    QAbstractButton* ok = box->button(QMessageBox::Ok);
    // Read while the box is on screen, since its geometry and texts are out of reach once it is
    // gone. Without an OK button the rectangle stays empty.
    boxes.push_back({box->text(), box->detailedText(), box->frameGeometry(),
                     ok != nullptr ? QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size()) : QRect(),
                     box->screen()->availableGeometry(), timer1_ != nullptr && timer1_->isActive(),
                     AccessibleText(*box)});
    open_.emplace_back(box);
  }
  // Only the innermost box can be closed; the ones below it wait their turn.
  auto* top = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  if (top == nullptr || !top->isVisible()) return;
  // Asked after the recording above, so a box that is being held open is already listed in boxes
  // and mayClose can rely on that.
  if (mayClose_ && !mayClose_()) return;
  if (std::find(open_.begin(), open_.end(), top) == open_.end()) return;
  top->button(QMessageBox::Ok)->click();
}

WindowFixture::WindowFixture() : bus(std::make_shared<sim::SimulatedBus>()), board(bus->Plug()) {}

WindowFixture::~WindowFixture() = default;

bool WindowFixture::Start(std::unique_ptr<HidBackend> backend) {
  // Dropped before the new window is built; the assignment below alone would let both exist for a
  // moment.
  form_.reset();
  if (backend == nullptr) backend = std::make_unique<sim::SimulatedBackend>(bus);
  form_ = std::make_unique<TForm1>(std::move(backend));
  // savePath is read when the window asks, not now, so a test can change the answer after Start.
  // The captured fixture outlives the window, as form_ is its last member and is destroyed first.
  form_->SetSaveFileChooser([this](QWidget*, const QString& caption, const QString& suggestedPath,
                                   const QString& filter) {
    saveDialogs.push_back({caption, suggestedPath, filter});
    return savePath;
  });
  form_->show();
  return QTest::qWaitForWindowExposed(form_.get());
}

void WindowFixture::Stop() {
  form_.reset();
}

QLineEdit* WindowFixture::Edit(int n) const {
  return Control<QLineEdit>(QStringLiteral("Edit%1").arg(n));
}

SpinButton* WindowFixture::Spin(int n) const {
  return Control<SpinButton>(QStringLiteral("SpinButton%1").arg(n));
}

QToolButton* WindowFixture::Arrow(int n, bool up) const {
  return up ? Spin(n)->UpArrow() : Spin(n)->DownArrow();
}

QTimer* WindowFixture::Timer1() const {
  return Control<QTimer>(QStringLiteral("Timer1"));
}

QPushButton* WindowFixture::Button1() const {
  return Control<QPushButton>(QStringLiteral("Button1"));
}

QWidget* WindowFixture::ClientArea() const {
  return form_->centralWidget();
}

// "SpinButton2/Up" splits into two parts and gives that control's up arrow; a second part other
// than "Up" gives the down arrow.
QWidget* WindowFixture::Named(const QString& name) const {
  if (name == QLatin1String("ClientArea")) return ClientArea();
  const QStringList parts = name.split(QLatin1Char('/'));
  if (parts.size() == 2) {
    auto* spin = Control<SpinButton>(parts[0]);
    return parts[1] == QLatin1String("Up") ? static_cast<QWidget*>(spin->UpArrow())
                                           : spin->DownArrow();
  }
  return Control(name);
}

void WindowFixture::RunOneTick() {
  Button1()->click();
}

std::vector<SeenBox> WindowFixture::RunOneTickClosingBoxes() {
  // Must exist before the click: a modal box opened by the handler would keep the click from
  // returning, and the closer's timer is what ends it.
  const BoxCloser closer(Timer1());
  RunOneTick();
  return closer.boxes;
}

void WindowFixture::PauseByTyping() {
  QLineEdit* field = Edit(4);
  const QString before = field->text();
  field->setFocus();
  // Moves the cursor to the end so the typed 0 is appended. The key press makes the field emit
  // textEdited, which the setText that restores the old text does not.
  QTest::keyClick(field, Qt::Key_End);
  QTest::keyClicks(field, "0");
  field->setText(before);
}

void WindowFixture::ResumeByBackgroundClick() {
  // Below the last output row, left of everything.
  QTest::mouseClick(ClientArea(), Qt::LeftButton, {}, QPoint(5, 170));
}

bool WindowFixture::AnyBoardHeld() {
  for (std::size_t i = 0; i < Controller().DeviceCount(); ++i) {
    if (Controller().Device(i).IsHeld()) return true;
  }
  return false;
}

void WindowFixture::StartRecording(const QString& path) {
  // Set before the trigger, because the save dialog's callback reads it while the action runs. It
  // stays in place for later dialogs too.
  savePath = path;
  Control<QAction>(QStringLiteral("recordAction"))->trigger();
}

void WindowFixture::StopRecording() {
  Control<QAction>(QStringLiteral("stopRecordingAction"))->trigger();
}

}  // namespace volmira::test
