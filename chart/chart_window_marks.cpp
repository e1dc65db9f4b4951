// The alarms the panel judges, marked on the live chart from the same notes a
// recording holds, so that a run shows the same marks live and read back.

#include "alarm/alarm_note.h"
#include "alarm/judge.h"
#include "chart/chart_window.h"

namespace volmira {

void ChartWindow::AddAlarmEvents(const std::vector<alarm::AlarmEvent>& events,
                                 std::chrono::steady_clock::time_point runStarted) {
  if (events.empty()) return;
  const SampleTime time =
      std::chrono::duration_cast<std::chrono::milliseconds>(runStarted.time_since_epoch()).count();
  for (const alarm::AlarmEvent& event : events) {
    for (alarm::AlarmMark& mark : alarm::AlarmMarksOfNote(event.note)) {
      liveMarks_.Add(time, mark.raised, std::move(mark.name));
    }
  }
  // Hidden, the view has nothing to paint; it catches up when shown.
  if (!showingRecording_ && isVisible()) view_->MarksChanged();
}

}  // namespace volmira
