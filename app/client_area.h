#pragma once

// The window's client area: the aqua surface the controls sit on. It reports
// presses of the left, right or middle mouse button on its bare background.

#include <QWidget>

namespace volmira {

class ClientArea : public QWidget {
  Q_OBJECT

 public:
  explicit ClientArea(QWidget* parent = nullptr);

 signals:
  void BackgroundPressed();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void HandlePress(QMouseEvent* event);
};

}  // namespace volmira
