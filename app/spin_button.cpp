#include "app/spin_button.h"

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

void SpinButton::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int upHeight = height() / 2;
  up_->setGeometry(0, 0, width(), upHeight);
  down_->setGeometry(0, upHeight, width(), height() - upHeight);
}

}  // namespace volmira
