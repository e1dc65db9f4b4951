#include "app/unhandled_error.h"

#include <QCoreApplication>
#include <QCursor>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScreen>
#include <QStringList>
#include <QStyle>
#include <algorithm>
#include <vector>

namespace volmira {

namespace {

// A message quoting a field can be as long as the field: tens of thousands of
// characters, one endless word, or many lines. Shown whole, the box would
// outgrow the screen and hide its own OK button. So a word wider than the
// text's width is cut in the middle (the box would widen for it), a line that
// wraps into more than a few rows is cut in the middle, and when the rows are
// more than half the screen's height holds, lines in the middle give way to an
// ellipsis. The end of the message, which says what is wrong, always stays.
constexpr QChar kEllipsis(u'\u2026');
constexpr int kMaxRowsPerLine = 4;

struct Fitted {
  QString text;
  bool cut = false;
};

class BoxText {
 public:
  BoxText(const QFontMetrics& metrics, int width) : metrics_(metrics), width_(width) {}

  // The line with its overwide words and its excess rows cut.
  QString FitLine(const QString& line, bool& cut) const {
    QString words;
    for (qsizetype start = 0, end = 0; start < line.size(); start = end) {
      const bool space = line.at(start).isSpace();
      while (end < line.size() && line.at(end).isSpace() == space) ++end;
      const QString run = line.sliced(start, end - start);
      if (space || metrics_.horizontalAdvance(run) <= width_) {
        words += run;
      } else {
        words += metrics_.elidedText(run, Qt::ElideMiddle, width_);
        cut = true;
      }
    }
    if (Rows(words) <= kMaxRowsPerLine) return words;
    cut = true;
    // Word wrap leaves part of each row empty; cutting to one row less than
    // allowed keeps the wrapped result within the limit.
    return metrics_.elidedText(words, Qt::ElideMiddle, (kMaxRowsPerLine - 1) * width_);
  }

  int Rows(const QString& line) const {
    const QRect wrapped = metrics_.boundingRect(QRect(0, 0, width_, 1 << 20),
                                                Qt::TextWordWrap | Qt::TextWrapAnywhere, line);
    return std::max(1, (wrapped.height() + metrics_.lineSpacing() - 1) / metrics_.lineSpacing());
  }

 private:
  QFontMetrics metrics_;
  int width_;
};

Fitted FittedForBox(const QString& text, const QFontMetrics& metrics, const QRect& available,
                    int besideText) {
  // QMessageBox wraps its text at no less than half the screen's width (or
  // 500 pixels); the icon and the margins take their part of that, and a few
  // characters' room absorbs the label's own margins.
  const int width =
      std::max(std::min(available.width() / 2, 500) - besideText - 4 * metrics.averageCharWidth(),
               8 * metrics.averageCharWidth());
  // Half the height for the text leaves the rest to the frame, the icon, the
  // buttons and the margins.
  const int maxRows = std::max(available.height() / 2 / metrics.lineSpacing(), 3);
  const BoxText box(metrics, width);

  Fitted fitted;
  QStringList lines =
      text.split(QRegularExpression(QStringLiteral(R"(\r\n|[\r\n\x{2028}\x{2029}])")));
  std::vector<int> rows;
  int totalRows = 0;
  for (QString& line : lines) {
    line = box.FitLine(line, fitted.cut);
    rows.push_back(box.Rows(line));
    totalRows += rows.back();
  }
  if (totalRows > maxRows) {
    // Keep lines from both ends, half the rows for the end, with one row for
    // the ellipsis.
    int budget = maxRows - 1;
    const int tailBudget = (budget + 1) / 2;
    int tailRows = 0;
    qsizetype tailStart = lines.size();
    while (tailStart > 0 && tailRows + rows[tailStart - 1] <= tailBudget) {
      tailRows += rows[--tailStart];
    }
    budget -= tailRows;
    qsizetype headEnd = 0;
    while (headEnd < tailStart && rows[headEnd] <= budget) budget -= rows[headEnd++];
    lines = lines.first(headEnd) + QStringList{QString(kEllipsis)} + lines.sliced(tailStart);
    fitted.cut = true;
  }
  fitted.text = fitted.cut ? lines.join(QLatin1Char('\n')) : text;
  return fitted;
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
  QMessageBox box(QMessageBox::Critical, ApplicationTitle(QCoreApplication::applicationFilePath()),
                  QString(), QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  // Measured with the font the box shows the text in, against the screen the
  // box opens on (the one under the mouse, as for any parentless dialog).
  const auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
  const QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  const QRect available = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 640, 480);
  const QStyle* style = box.style();
  const auto metric = [style, &box](QStyle::PixelMetric which) {
    return std::max(style->pixelMetric(which, nullptr, &box), 0);
  };
  const int besideText =
      metric(QStyle::PM_MessageBoxIconSize) + metric(QStyle::PM_LayoutLeftMargin) +
      metric(QStyle::PM_LayoutRightMargin) + metric(QStyle::PM_LayoutHorizontalSpacing);
  const Fitted fitted = FittedForBox(
      text, QFontMetrics(label != nullptr ? label->font() : box.font()), available, besideText);
  box.setText(fitted.text);
  // The whole text stays readable, and copyable, behind the details button.
  if (fitted.cut) box.setDetailedText(text);
  box.setWindowModality(Qt::ApplicationModal);
  box.setObjectName(QStringLiteral("UnhandledErrorBox"));
  box.exec();
}

}  // namespace volmira
