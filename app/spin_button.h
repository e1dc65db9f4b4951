#pragma once

// A pair of small up/down arrow buttons that never take the keyboard focus.
// An arrow clicks when the left button is released over the arrow it was
// pressed on, and repeats while held: first after 400 ms, then every 100 ms.
// A held arrow lets go when a modal window opens over its window: the release
// would go to the blocked window and never reach it.
// To assistive technology the pair is one spin box, 0 to 1, whose value is the
// field it sets; increasing or decreasing it clicks an arrow.

#include <QPointer>
#include <QWidget>
#include <chrono>

class QLineEdit;
class QToolButton;

namespace volmira {

class SpinButton : public QWidget {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kRepeatDelay{400};
  static constexpr std::chrono::milliseconds kRepeatInterval{100};

  explicit SpinButton(QWidget* parent = nullptr);

  QToolButton* UpArrow() const { return up_; }
  QToolButton* DownArrow() const { return down_; }
  // The field the arrows set, whose text is the spin box's value.
  void SetField(QLineEdit* field);
  QLineEdit* Field() const;

 signals:
  void UpClick();
  void DownClick();

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QToolButton* up_;
  QToolButton* down_;
  QPointer<QLineEdit> field_;
};

}  // namespace volmira
