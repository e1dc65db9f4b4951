// The alarms' raises and clears as lines across the plot: from marks given to
// the view, from a recording's notes, from the panel's live events, and in
// the saved picture. Ten minutes over 300 pixel columns: 2 s a column.

#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "alarm/judge.h"
#include "chart/chart_view.h"
#include "chart/chart_window.h"
#include "chartdata/alarm_marks.h"
#include "setup/setup.h"
#include "tests/chart/chart_window_fixture.h"
#include "tests/support/recording_rows.h"

namespace volmira::test {

struct Mark {
  SampleTime time;
  bool raised;
};

}  // namespace volmira::test

Q_DECLARE_METATYPE(volmira::test::Mark)

namespace volmira {

using test::Mark;

namespace {

constexpr SampleTime kSecond = 1000;

// The plot's columns, counted from its left edge, that `colour` fills for
// half their height at least: a mark's line, not a name's letters.
std::vector<int> LineColumns(const QImage& image, const QRect& plot, QRgb colour) {
  std::vector<int> columns;
  for (int x = plot.left(); x <= plot.right(); ++x) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) count += image.pixel(x, y) == colour ? 1 : 0;
    if (count >= plot.height() / 2) columns.push_back(x - plot.left());
  }
  return columns;
}

// Whether anything but the background, the grid and the curves is drawn in
// the columns [from, to) of the plot, in its top rows: a name.
bool InkAtTop(const QImage& image, const QRect& plot, int from, int to) {
  const std::set<QRgb> plain{ChartView::kBackground, ChartView::kGrid, ChartView::kInputColors[0],
                             ChartView::kInputColors[1]};
  for (int x = plot.left() + from; x < plot.left() + to; ++x) {
    for (int y = plot.top(); y < plot.top() + 12; ++y) {
      if (!plain.contains(image.pixel(x, y))) return true;
    }
  }
  return false;
}

// A raise when in1 goes above 3 V, a clear below 2 V.
const char* const kFanSetup = R"([[alarm]]
name = "Fan"
input = 1
above = 3
clear_below = 2
)";

alarm::Verdict Judged(alarm::AlarmJudge& judge, int second, double volts) {
  return judge.Judge({RecordedStatus::kOk, std::chrono::seconds(second), {volts, {}}, ""});
}

}  // namespace

class ChartMarksTest : public QObject {
  Q_OBJECT

 private slots:
  void cleanup() { window_.reset(); }

  void linesStandAtTheirColumns_data() {
    QTest::addColumn<std::vector<Mark>>("marks");
    QTest::addColumn<std::vector<int>>("raised");
    QTest::addColumn<std::vector<int>>("cleared");
    QTest::newRow("a raise and a clear")
        << std::vector<Mark>{{120 * kSecond, true}, {300 * kSecond, false}} << std::vector<int>{60}
        << std::vector<int>{150};
    QTest::newRow("at the edges of a column") << std::vector<Mark>{{3999, true}, {4000, false}}
                                              << std::vector<int>{1} << std::vector<int>{2};
    QTest::newRow("the latest of a column")
        << std::vector<Mark>{{300 * kSecond, true}, {301 * kSecond, false}} << std::vector<int>{}
        << std::vector<int>{150};
    QTest::newRow("out of view") << std::vector<Mark>{{-5 * kSecond, true}, {600 * kSecond, false}}
                                 << std::vector<int>{} << std::vector<int>{};
    QTest::newRow("first and last columns") << std::vector<Mark>{{0, true}, {599 * kSecond, false}}
                                            << std::vector<int>{0} << std::vector<int>{299};
  }
  void linesStandAtTheirColumns() {
    QFETCH(std::vector<Mark>, marks);
    QFETCH(std::vector<int>, raised);
    QFETCH(std::vector<int>, cleared);
    SampleStore store;
    for (SampleTime s = 0; s < 600; ++s) {
      store.Add(s * kSecond, std::chrono::system_clock::time_point(std::chrono::seconds(s)),
                RawInputs{51, 204});
    }
    AlarmMarks shown;
    for (const Mark& mark : marks) shown.Add(mark.time, mark.raised, "Fan");
    ChartView view;
    view.resize(352, 220);
    view.SetStore(&store);
    view.SetMarks(&shown);
    const QRect plot = view.PlotRect();
    QCOMPARE(plot.width(), 300);
    const QImage image = view.grab().toImage();
    QCOMPARE(LineColumns(image, plot, ChartView::kRaisedMark), raised);
    QCOMPARE(LineColumns(image, plot, ChartView::kClearedMark), cleared);
  }

  // A name where the next line leaves room, none where it does not.
  void namesWhereThereIsRoom() {
    SampleStore store;
    store.Add(0, {}, RawInputs{0, 0});
    store.Add(599 * kSecond, {}, RawInputs{0, 0});
    AlarmMarks marks;
    marks.Add(120 * kSecond, true, "Fan");
    marks.Add(300 * kSecond, false, "Fan");
    marks.Add(304 * kSecond, true, "Fan");
    ChartView view;
    view.resize(352, 220);
    view.SetStore(&store);
    view.SetMarks(&marks);
    const QImage image = view.grab().toImage();
    const QRect plot = view.PlotRect();
    QVERIFY(InkAtTop(image, plot, 61, 150));
    QVERIFY(!InkAtTop(image, plot, 151, 152));
    QVERIFY(InkAtTop(image, plot, 153, 200));

    // A name longer than its room stops short of the next line.
    marks.Add(400 * kSecond, true, "Fan with a name longer than its room");
    marks.Add(460 * kSecond, false, "Fan");
    view.MarksChanged();
    const QImage cut = view.grab().toImage();
    QVERIFY(InkAtTop(cut, plot, 201, 228));
    QVERIFY(!InkAtTop(cut, plot, 228, 230));
  }

  // The latest ten thousand of a recording with more.
  void aLongRecordingKeepsItsLatestMarks() {
    QVERIFY(test::ShowChartWindow(window_));
    std::string text = test::kHead;
    for (int s = 0; s < 25000; ++s) {
      CsvRow row = RowOfRun(test::Run(s, RunStatus::kOk, 51, 204),
                            RecordingClock{test::kStart, test::kWallStart});
      row.note = s % 2 == 0 ? "alarm Fan raised: x" : "alarm Fan cleared: x";
      text += FormatRow(row);
    }
    QTemporaryDir dir;
    QVERIFY(window_->LoadRecording(test::WriteFile(dir.filePath("long.csv"), text)));
    const AlarmMarks& marks = *window_->View()->Marks();
    QCOMPARE(marks.Size(), std::size_t{10000});
    const auto [first, last] = marks.Between(0, 25000 * kSecond);
    QCOMPARE(last - first, 10000);
    QCOMPARE(first->time, 15000 * kSecond);
    QCOMPARE(first->raised, true);
    QCOMPARE((last - 1)->time, 24999 * kSecond);
  }

  void aRecordingsNotesMarkTheChart() {
    QVERIFY(test::ShowChartWindow(window_));
    std::string text = test::kHead;
    for (int s = 0; s < 600; ++s) {
      CsvRow row = RowOfRun(test::Run(s, RunStatus::kOk, 51, 204),
                            RecordingClock{test::kStart, test::kWallStart});
      // Written quoted, for the comma and the quotes.
      if (s == 120) row.note = R"(paused, "x"; alarm Fan raised: in1 4 V above 3; out1 1)";
      if (s == 200) row.note = "alarm Fan raised:x; alarm ; alarm Fan command ended: exit 0";
      if (s == 300)
        row.note = "alarm Fan command ended: exit 0; alarm Fan cleared: in1 1 V below 2";
      text += FormatRow(row);
    }
    QTemporaryDir dir;
    QVERIFY(window_->LoadRecording(test::WriteFile(dir.filePath("marks.csv"), text)));
    ExpectFanMarks();

    // Live again: the recording's marks go with it.
    window_->ShowLive();
    window_->AddRun(test::Run(0, RunStatus::kOk, 51, 204));
    const QImage image = window_->View()->grab().toImage();
    QCOMPARE(LineColumns(image, window_->View()->PlotRect(), ChartView::kRaisedMark),
             std::vector<int>{});
  }

  void thePanelsEventsMarkTheLiveChart() {
    QVERIFY(test::ShowChartWindow(window_));
    const setup::LoadResult setup = setup::ParseSetup(kFanSetup, "fan.toml");
    QVERIFY(setup.setup);
    alarm::AlarmJudge judge(*setup.setup);
    for (int s = 0; s < 600; ++s) {
      const RunResult run = test::Run(s, RunStatus::kOk, 51, 204);
      window_->AddRun(run);
      const double volts = s >= 120 && s < 300 ? 4.0 : 1.0;
      window_->AddAlarmEvents(Judged(judge, s, volts).events, run.startedSteady);
    }
    QCOMPARE(window_->LiveMarks().Size(), std::size_t{2});
    ExpectFanMarks();

    // The saved picture carries them, the plot at the view's columns.
    QTemporaryDir dir;
    QCOMPARE(window_->SavePictureTo(dir.filePath("chart.png")), QString());
    const QImage saved(dir.filePath("chart.png"), "PNG");
    QVERIFY(!saved.isNull());
    const QImage picture = saved.convertToFormat(QImage::Format_RGB32);
    const QRect plot = window_->View()->PlotRect();
    QCOMPARE(LineColumns(picture, plot, ChartView::kRaisedMark), std::vector<int>{60});
    QCOMPARE(LineColumns(picture, plot, ChartView::kClearedMark), std::vector<int>{150});
  }

 private:
  // The raise at 120 s and the clear at 300 s, in a ten-minute view of the
  // 600 s shown.
  void ExpectFanMarks() {
    ChartView& view = *window_->View();
    view.setFixedSize(352, 220);
    view.SetSpan(ChartSpan::kTenMinutes);
    const QRect plot = view.PlotRect();
    QCOMPARE(plot.width(), 300);
    const QImage image = view.grab().toImage();
    QCOMPARE(LineColumns(image, plot, ChartView::kRaisedMark), std::vector<int>{60});
    QCOMPARE(LineColumns(image, plot, ChartView::kClearedMark), std::vector<int>{150});
  }

  std::optional<ChartWindow> window_;
};

}  // namespace volmira

QTEST_MAIN(volmira::ChartMarksTest)
#include "chart_marks_test.moc"
