#pragma once

// The window's client area: the aqua surface the controls sit on. It reports
// presses of the left, right or middle mouse button on its bare background,
// and F5 or an accessible press for those who use no mouse.

#include <QWidget>

namespace volmira {

class ClientArea : public QWidget {
  Q_OBJECT

 public:
  static constexpr Qt::Key kResumeKey = Qt::Key_F5;

  explicit ClientArea(QWidget* parent = nullptr);

  // What a press on the bare background does.
  void PressBackground() { emit BackgroundPressed(); }

 signals:
  void BackgroundPressed();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void HandlePress(QMouseEvent* event);
};

}  // namespace volmira
