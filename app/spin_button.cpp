#include "app/spin_button.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QToolButton>

namespace volmira {

namespace {

QToolButton* MakeArrow(QWidget* parent, Qt::ArrowType arrow, const char* name) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setArrowType(arrow);
  button->setFocusPolicy(Qt::NoFocus);
  button->setAutoRepeat(true);
  button->setAutoRepeatDelay(static_cast<int>(SpinButton::kRepeatDelay.count()));
  button->setAutoRepeatInterval(static_cast<int>(SpinButton::kRepeatInterval.count()));
  // The arrows are a few pixels high; the style's minimum would push them apart.
  button->setMinimumSize(1, 1);
  button->setIconSize(QSize(9, 6));
  return button;
}

}  // namespace

SpinButton::SpinButton(QWidget* parent)
    : QWidget(parent),
      up_(MakeArrow(this, Qt::UpArrow, "Up")),
      down_(MakeArrow(this, Qt::DownArrow, "Down")) {
  setFocusPolicy(Qt::NoFocus);
  connect(up_, &QToolButton::clicked, this, &SpinButton::UpClick);
  connect(down_, &QToolButton::clicked, this, &SpinButton::DownClick);
}

void SpinButton::SetField(QLineEdit* field) {
  field_ = field;
}

QLineEdit* SpinButton::Field() const {
  return field_;
}

bool SpinButton::event(QEvent* event) {
  if (event->type() == QEvent::WindowBlocked) {
    for (QToolButton* arrow : {up_, down_}) {
      if (!arrow->isDown()) continue;
      // Up first, so that the release that follows ends the press without a
      // click; without it the arrow would go down again on the next move.
      arrow->setDown(false);
      const QPointF centre = QRectF(arrow->rect()).center();
      QMouseEvent release(QEvent::MouseButtonRelease, centre, arrow->mapToGlobal(centre),
                          Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
      QCoreApplication::sendEvent(arrow, &release);
    }
  }
  return QWidget::event(event);
}

void SpinButton::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int upHeight = height() / 2;
  up_->setGeometry(0, 0, width(), upHeight);
  down_->setGeometry(0, upHeight, width(), height() - upHeight);
}

}  // namespace volmira
