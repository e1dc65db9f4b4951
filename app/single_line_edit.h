#pragma once

// A single-line edit that keeps only the first line of anything pasted into
// it, by keyboard, context menu or middle button: a spreadsheet cell comes
// with a "\r\n" that QLineEdit would otherwise keep.

#include <QClipboard>
#include <QLineEdit>

namespace volmira {

class SingleLineEdit : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void Paste(QClipboard::Mode mode);
};

}  // namespace volmira
