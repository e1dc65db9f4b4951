#include "app/client_area.h"

#include <QKeySequence>
#include <QMouseEvent>
#include <QShortcut>

#include "app/panel_layout.h"

namespace volmira {

ClientArea::ClientArea(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ClientArea"));
  QPalette surface = palette();
  surface.setColor(QPalette::Window, layout::kBackground);
  setPalette(surface);
  setAutoFillBackground(true);
  // The background takes no focus, so that Tab keeps to the fields; the key
  // works from wherever the focus is in the window.
  auto* resume = new QShortcut(QKeySequence(kResumeKey), this);
  resume->setObjectName(QStringLiteral("resumeShortcut"));
  connect(resume, &QShortcut::activated, this, &ClientArea::PressBackground);
}

void ClientArea::mousePressEvent(QMouseEvent* event) {
  HandlePress(event);
}

// Qt delivers the second press of a double-click as a double-click event.
void ClientArea::mouseDoubleClickEvent(QMouseEvent* event) {
  HandlePress(event);
}

void ClientArea::HandlePress(QMouseEvent* event) {
  event->accept();
  // Only the three main buttons count; side buttons (back, forward) mean
  // nothing to the panel.
  constexpr Qt::MouseButtons kCounted = Qt::LeftButton | Qt::RightButton | Qt::MiddleButton;
  if (!kCounted.testFlag(event->button())) return;
  // Presses a control does not want (any button on a label, right or middle on
  // an arrow) bubble up to us; only the bare surface counts as background.
  if (childAt(event->position().toPoint()) == nullptr) emit BackgroundPressed();
}

}  // namespace volmira
