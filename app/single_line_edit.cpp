#include "app/single_line_edit.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <algorithm>

namespace volmira {

namespace {

// Text up to its first line break: a single-line field takes no more of what
// is pasted into it.
QString FirstLine(const QString& text) {
  const auto end =
      std::find_if(text.cbegin(), text.cend(), [](QChar c) { return c == u'\r' || c == u'\n'; });
  return text.first(end - text.cbegin());
}

}  // namespace

void SingleLineEdit::keyPressEvent(QKeyEvent* event) {
  if (event == QKeySequence::Paste) {
    Paste(QClipboard::Clipboard);
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void SingleLineEdit::contextMenuEvent(QContextMenuEvent* event) {
  const QPointer<QMenu> menu = createStandardContextMenu();
  if (menu == nullptr) return;
  // Qt names the paste item with its own translation of "&Paste", followed
  // by the shortcut; that item pastes through us instead.
  const QString pasteText = QLineEdit::tr("&Paste");
  for (QAction* action : menu->actions()) {
    if (!action->text().startsWith(pasteText)) continue;
    action->disconnect(this);
    connect(action, &QAction::triggered, this, [this] { Paste(QClipboard::Clipboard); });
  }
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

void SingleLineEdit::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection()) {
    deselect();
    Paste(QClipboard::Selection);
    event->accept();
    return;
  }
  QLineEdit::mouseReleaseEvent(event);
}

void SingleLineEdit::Paste(QClipboard::Mode mode) {
  if (isReadOnly()) return;
  const QString text = FirstLine(QGuiApplication::clipboard()->text(mode));
  if (!text.isEmpty() || hasSelectedText()) insert(text);
}

}  // namespace volmira
