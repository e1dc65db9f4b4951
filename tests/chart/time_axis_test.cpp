// The time axis read as a person reads it: local times with their UTC
// offset named, dates where the view crosses a day or is an hour or longer,
// and labels that never run into each other, at any width. The zone is set
// with POSIX TZ strings, which need no zone database.

#include "chart/time_axis.h"

#include <QImage>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "chart/chart_view.h"
#include "chartdata/sample_store.h"

namespace volmira {

namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

void SetZone(const char* zone) {
  setenv("TZ", zone, 1);
  tzset();
}

// A run every `step` over `length` that ends at `newest` (UTC).
void Feed(SampleStore& store, system_clock::time_point newest, milliseconds length,
          milliseconds step) {
  const system_clock::time_point first = newest - length;
  for (milliseconds at{0}; at <= length; at += step) {
    store.Add(at.count(), first + at, RawInputs{100, 200});
  }
}

QStringList Texts(const TimeAxisLayout& axis) {
  QStringList texts;
  for (const TimeLabel& label : axis.labels) {
    texts.append(label.date.isEmpty() ? label.time : label.time + QLatin1Char('|') + label.date);
  }
  return texts;
}

// Dark pixels, as the text of a label leaves, inside `rect`.
bool HasInk(const QImage& image, const QRect& rect) {
  for (int y = rect.top(); y <= rect.bottom(); ++y) {
    for (int x = rect.left(); x <= rect.right(); ++x) {
      if (qGray(image.pixel(x, y)) < 96) return true;
    }
  }
  return false;
}

const system_clock::time_point k1105Z = sys_days(2026y / 12 / 16) + 11h + 5min;
// 00:05 in Tokyo, the next day.
const system_clock::time_point k1505Z = sys_days(2026y / 12 / 16) + 15h + 5min;
// Central Europe goes back from 03:00 summer time to 02:00 at 01:00 UTC.
const system_clock::time_point kClocksBackZ = sys_days(2026y / 10 / 25) + 1h;

}  // namespace

class TimeAxisTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    store_.emplace();
    view_.emplace();
  }
  void cleanup() {
    view_.reset();
    store_.reset();
    unsetenv("TZ");
    tzset();
  }

  void offsetsAreWrittenOut_data() {
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("Tokyo") << 9 * 3600 << "UTC+09:00";
    QTest::newRow("India") << 5 * 3600 + 1800 << "UTC+05:30";
    QTest::newRow("Newfoundland") << -(3 * 3600 + 1800) << "UTC-03:30";
    QTest::newRow("UTC") << 0 << "UTC+00:00";
  }
  void offsetsAreWrittenOut() {
    QFETCH(int, seconds);
    QFETCH(QString, text);
    QCOMPARE(UtcOffsetText(seconds), text);
  }

  // Rows stamped in UTC read in local time, under the name of its offset.
  void labelsAreInLocalTime_data() {
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<int>("span");
    QTest::addColumn<qint64>("newest");  // ms since the epoch, UTC
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("zoneText");
    QTest::addColumn<QStringList>("labels");  // time|date
    const auto ms = [](system_clock::time_point at) {
      return static_cast<qint64>(duration_cast<milliseconds>(at.time_since_epoch()).count());
    };
    QTest::newRow("Tokyo, 1 min") << QByteArray("JST-9") << static_cast<int>(ChartSpan::kOneMinute)
                                  << ms(k1105Z) << 352 << "Local time (UTC+09:00)"
                                  << QStringList{"20:04:15", "20:04:30", "20:04:45"};
    QTest::newRow("UTC, 1 min") << QByteArray("UTC0") << static_cast<int>(ChartSpan::kOneMinute)
                                << ms(k1105Z) << 352 << "Local time (UTC+00:00)"
                                << QStringList{"11:04:15", "11:04:30", "11:04:45"};
    QTest::newRow("Tokyo, 10 min across midnight")
        << QByteArray("JST-9") << static_cast<int>(ChartSpan::kTenMinutes) << ms(k1505Z) << 352
        << "Local time (UTC+09:00)" << QStringList{"00:00|2026-12-17", "00:05"};
    QTest::newRow("Tokyo, 1 h: dated")
        << QByteArray("JST-9") << static_cast<int>(ChartSpan::kOneHour) << ms(k1105Z) << 352
        << "Local time (UTC+09:00)" << QStringList{"19:15|2026-12-16", "19:30", "19:45", "20:00"};
    QTest::newRow("Tokyo, 24 h across midnight")
        << QByteArray("JST-9") << static_cast<int>(ChartSpan::kOneDay) << ms(k1505Z) << 352
        << "Local time (UTC+09:00)" << QStringList{"12:00|2026-12-16", "00:00|2026-12-17"};
    QTest::newRow("clocks go back in view")
        << QByteArray("CET-1CEST,M3.5.0,M10.5.0/3") << static_cast<int>(ChartSpan::kOneHour)
        << ms(kClocksBackZ + 30min) << 352 << "Local time (UTC+02:00 \u2192 UTC+01:00)"
        << QStringList{"02:45|2026-10-25", "02:00", "02:15", "02:30"};
    QTest::newRow("Tokyo, 24 h, wide")
        << QByteArray("JST-9") << static_cast<int>(ChartSpan::kOneDay) << ms(k1505Z) << 1000
        << "Local time (UTC+09:00)"
        << QStringList{"03:00|2026-12-16", "06:00", "09:00", "12:00", "15:00", "18:00", "21:00",
                       "00:00|2026-12-17"};
    QTest::newRow("Tokyo, in French")
        << QByteArray("JST-9") << static_cast<int>(ChartSpan::kOneHour) << ms(k1105Z) << 352
        << "Heure locale (UTC+09:00)" << QStringList{"19:15|2026-12-16", "19:30", "19:45", "20:00"};
  }
  void labelsAreInLocalTime() {
    QFETCH(QByteArray, zone);
    QFETCH(int, span);
    QFETCH(qint64, newest);
    QFETCH(int, width);
    QFETCH(QString, zoneText);
    QFETCH(QStringList, labels);
    SetZone(zone.constData());
    Feed(*store_, system_clock::time_point(milliseconds(newest)), 26h, 1s);
    view_->resize(width, 220);  // 300 columns of plot at 352
    view_->SetStore(&*store_);
    if (zoneText.startsWith(QStringLiteral("Heure"))) view_->SetTexts(kFrenchChartTexts);
    view_->SetSpan(static_cast<ChartSpan>(span));
    QCOMPARE(view_->ZoneText(), zoneText);
    QCOMPARE(Texts(view_->TimeAxis()), labels);
  }

  // At every width and span the labels stand apart, inside the view, each
  // drawn where it is said to be.
  void labelsNeverOverlap_data() {
    QTest::addColumn<int>("span");
    QTest::addColumn<int>("width");
    const std::array spans{ChartSpan::kOneMinute, ChartSpan::kTenMinutes, ChartSpan::kOneHour,
                           ChartSpan::kOneDay, ChartSpan::kAll};
    for (const ChartSpan span : spans) {
      for (const int width : {360, 480, 800, 1600}) {
        QTest::addRow("span %d, %d px", static_cast<int>(span), width)
            << static_cast<int>(span) << width;
      }
    }
  }
  void labelsNeverOverlap() {
    QFETCH(int, span);
    QFETCH(int, width);
    SetZone("JST-9");
    // Sixty days, the whole of which the "all" span shows.
    Feed(*store_, k1505Z, 60 * 24h, 1min);
    view_->resize(width, 240);
    view_->SetStore(&*store_);
    view_->SetSpan(static_cast<ChartSpan>(span));
    const TimeAxisLayout axis = view_->TimeAxis();
    QVERIFY(axis.labels.size() >= 2);
    QCOMPARE(axis.zone, "UTC+09:00");
    const QImage image = view_->grab().toImage();
    for (std::size_t i = 0; i < axis.labels.size(); ++i) {
      const QRect rect = axis.labels[i].rect;
      // Under the plot, clear of the volts, and over its own tick.
      QVERIFY2(rect.left() >= view_->PlotRect().left() && rect.right() < width,
               qPrintable(axis.labels[i].time));
      QVERIFY(rect.left() <= axis.labels[i].x && axis.labels[i].x <= rect.right());
      QVERIFY2(HasInk(image, rect), qPrintable(axis.labels[i].time));
      if (i > 0) {
        QVERIFY2(axis.labels[i - 1].rect.right() + kTimeLabelGap < rect.left(),
                 qPrintable(axis.labels[i].time));
      }
    }
    // The first label carries the date of a view an hour or more long.
    if (static_cast<ChartSpan>(span) >= ChartSpan::kOneHour) {
      QVERIFY(!axis.labels.front().date.isEmpty());
    }
  }

  void theZoneIsDrawnAboveThePlot() {
    SetZone("JST-9");
    Feed(*store_, k1105Z, 2h, 1s);
    view_->resize(600, 240);
    view_->SetStore(&*store_);
    const QImage image = view_->grab().toImage();
    const QRect plot = view_->PlotRect();
    const int zoneWidth = view_->fontMetrics().horizontalAdvance(view_->ZoneText());
    QVERIFY(HasInk(image, QRect(plot.right() - zoneWidth, 0, zoneWidth, plot.top() - 1)));
  }

 private:
  std::optional<SampleStore> store_;
  std::optional<ChartView> view_;
};

}  // namespace volmira

QTEST_MAIN(volmira::TimeAxisTest)
#include "time_axis_test.moc"
