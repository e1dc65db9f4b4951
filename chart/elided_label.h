#pragma once

// A one-line label that cuts its text in the middle, where a file name is
// least telling, to the width it is given; the whole text is its tool tip. Its
// minimum width does not grow with the text, so a long name cannot hold the
// window wide.

#include <QLabel>
#include <QResizeEvent>

namespace volmira {

class ElidedLabel : public QLabel {
 public:
  using QLabel::QLabel;

  void SetFullText(const QString& text) {
    fullText_ = text;
    setToolTip(text);
    Elide();
  }
  const QString& FullText() const { return fullText_; }

  QSize minimumSizeHint() const override {
    return {fontMetrics().averageCharWidth() * kMinimumChars, QLabel::minimumSizeHint().height()};
  }
  QSize sizeHint() const override {
    return {fontMetrics().horizontalAdvance(fullText_), QLabel::sizeHint().height()};
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    Elide();
  }

 private:
  static constexpr int kMinimumChars = 12;

  void Elide() {
    setText(fontMetrics().elidedText(fullText_, Qt::ElideMiddle, contentsRect().width()));
  }

  QString fullText_;
};

}  // namespace volmira
