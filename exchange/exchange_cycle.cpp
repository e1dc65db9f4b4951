#include "exchange/exchange_cycle.h"

#include <atomic>
#include <memory>
#include <utility>

#include "exchange/board.h"
#include "exchange/run_steps.h"

namespace volmira {

namespace {

class PanelHooks final : public StepHooks {
 public:
  explicit PanelHooks(ExchangePanel& panel) : panel_(panel) {}
  OutputStates OutputTexts() override { return panel_.OutputTexts(); }
  void BetweenWrites() override { panel_.RepaintNow(); }

 private:
  ExchangePanel& panel_;
};

// Everything the one job touches. It is shared with the job because a job
// that overran runs on after the caller has gone.
struct OneJob {
  explicit OneJob(OutputStates outputTexts) : texts(std::move(outputTexts)) {}

  const OutputStates texts;
  RunResult result;  // read by the caller only once the job has ended
  // The output byte of the last report the board took, or -1: all that the
  // caller may know of a job that overran.
  std::atomic<int> took{-1};
};

class OneJobHooks final : public StepHooks {
 public:
  explicit OneJobHooks(OneJob& job) : job_(job) {}
  OutputStates OutputTexts() override { return job_.texts; }
  void BoardTook(std::uint8_t outputs) override { job_.took.store(outputs); }

 private:
  OneJob& job_;
};

void TalkInOneJob(HidDevice& board, OutputStates texts, RunResult& result, Deadline deadline) {
  auto job = std::make_shared<OneJob>(std::move(texts));
  const TransferResult ran = board.RunAsOneJob(
      [job, deadline](BoardTransfers& transfers) {
        OneJobHooks hooks(*job);
        TalkToBoard(transfers, hooks, job->result, deadline);
      },
      deadline);
  if (ran) {
    result.status = job->result.status;
    result.outputs = job->result.outputs;
    result.inputs = job->result.inputs;
    result.note = std::move(job->result.note);
    return;
  }
  result.status = StatusOf(ran);
  result.note = ran.text;
  if (const int took = job->took.load(); took >= 0)
    result.outputs = static_cast<std::uint8_t>(took);
}

}  // namespace

RunResult RunExchangeCycle(HidDeviceController& controller, ExchangePanel& panel, RunWay way) {
  RunResult result;
  result.startedAt = std::chrono::system_clock::now();
  result.startedSteady = std::chrono::steady_clock::now();

  CheckedOutDevice board;
  if (!controller.CheckOutByID(board, kBoardVendorId, kBoardProductId)) {
    result.status = RunStatus::kNoBoard;
    return result;
  }
  const Deadline deadline = result.startedSteady + controller.TransferBound();
  try {
    if (way == RunWay::kStepByStep) {
      PanelHooks hooks(panel);
      TalkToBoard(*board, hooks, result, deadline);
    } else {
      TalkInOneJob(*board, panel.OutputTexts(), result, deadline);
    }
  } catch (const IoCallFailed& error) {
    // A fault of the system's or of ours below the device calls; the board
    // may be fine, so it is a failed run, not a stuck or gone board.
    result.status = RunStatus::kFailed;
    result.note = error.what();
    result.inputs.reset();
  }
  // Nothing after a failing refill runs, not even the repaint; `board`
  // checks the board in on the way out all the same.
  if (result.status == RunStatus::kBadOutput) return result;
  if (result.inputs) {
    const std::string separator = panel.DecimalSeparator();
    panel.ShowInputs(VoltsText((*result.inputs)[0], separator),
                     VoltsText((*result.inputs)[1], separator));
  }
  controller.CheckIn(board);
  panel.RepaintNow();
  return result;
}

}  // namespace volmira
