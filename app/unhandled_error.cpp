#include "app/unhandled_error.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>

namespace volmira {

namespace {

// A message quoting a field can be as long as the field (tens of thousands of
// characters, or one endless word); shown whole, the box would outgrow the
// screen and hide its own OK button. Overlong words and the message itself are
// cut in the middle instead, keeping the end, which says what is wrong.
constexpr qsizetype kMaxShownLength = 200;
constexpr qsizetype kShownTailLength = 80;
// A word no line break can split must fit the narrowest box Qt makes.
constexpr qsizetype kMaxShownWordLength = 40;
constexpr qsizetype kShownWordTailLength = 20;
constexpr QChar kEllipsis(u'\u2026');

QString ElideMiddle(QStringView text, qsizetype maxLength, qsizetype tailLength) {
  if (text.size() <= maxLength) return text.toString();
  qsizetype headEnd = maxLength - tailLength - 1;
  qsizetype tailStart = text.size() - tailLength;
  // Never split a surrogate pair.
  if (text.at(headEnd - 1).isHighSurrogate()) --headEnd;
  if (text.at(tailStart).isLowSurrogate()) ++tailStart;
  return text.first(headEnd).toString() + kEllipsis + text.sliced(tailStart).toString();
}

QString ElidedForBox(const QString& text) {
  QString words;
  for (qsizetype start = 0, end = 0; start < text.size(); start = end) {
    const bool space = text.at(start).isSpace();
    while (end < text.size() && text.at(end).isSpace() == space) ++end;
    const QStringView run = QStringView(text).sliced(start, end - start);
    words += space ? run.toString() : ElideMiddle(run, kMaxShownWordLength, kShownWordTailLength);
  }
  return ElideMiddle(words, kMaxShownLength, kShownTailLength);
}

}  // namespace

QString ApplicationTitle(const QString& executablePath) {
  QString name = QFileInfo(executablePath).fileName().section(QLatin1Char('.'), 0, 0);
  if (name.isEmpty()) return name;
  return name.left(1) + name.mid(1).toLower();
}

QString UnhandledErrorText(const QString& message) {
  if (!message.isEmpty() && message.back() > QLatin1Char('.')) {
    return message + QLatin1Char('.');
  }
  return message;
}

void ShowUnhandledError(const std::exception& error) {
  const QString text = UnhandledErrorText(QString::fromUtf8(error.what()));
  const QString shown = ElidedForBox(text);
  QMessageBox box(QMessageBox::Critical, ApplicationTitle(QCoreApplication::applicationFilePath()),
                  shown, QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  // The whole text stays readable, and copyable, behind the details button.
  if (shown != text) box.setDetailedText(text);
  box.setWindowModality(Qt::ApplicationModal);
  box.setObjectName(QStringLiteral("UnhandledErrorBox"));
  box.exec();
}

}  // namespace volmira
