#include "exchange/exchange_cycle.h"

#include <gtest/gtest.h>

#include "exchange/board.h"
#include "tests/support/simulated_backend.h"

namespace volmira {
namespace {

using test::Bytes;
using test::Report;
using test::SimulatedBackend;
using test::SimulatedBoard;
using test::SimulatedBus;

class FakePanel : public ExchangePanel {
 public:
  OutputStates OutputTexts() const override {
    ++textReads;
    return outputs;
  }
  void ShowInputs(const std::string& input1, const std::string& input2) override {
    edit5 = input1;
    edit6 = input2;
  }
  char DecimalSeparator() const override { return separator; }
  void RepaintNow() override { ++repaints; }

  OutputStates outputs{"0", "1", "1", "1"};
  std::string edit5 = "old5";
  std::string edit6 = "old6";
  char separator = '.';
  int repaints = 0;
  mutable int textReads = 0;
};

const Report kZeros = Report(9, 0);

Report OutputReport(int outputByte) {
  return Bytes({0, outputByte, 0, 0, 0, 0, 0, 0, 0});
}

class ExchangeCycleTest : public ::testing::Test {
 protected:
  HidDeviceController& Controller() {
    if (!controller_) {
      controller_ = std::make_unique<HidDeviceController>(std::make_unique<SimulatedBackend>(bus_));
    }
    return *controller_;
  }
  void Run() { RunExchangeCycle(Controller(), panel_); }
  bool BoardHeld() {
    for (std::size_t i = 0; i < Controller().DeviceCount(); ++i) {
      if (Controller().Device(i).IsHeld()) return true;
    }
    return false;
  }

  std::shared_ptr<SimulatedBus> bus_ = std::make_shared<SimulatedBus>();
  std::unique_ptr<HidDeviceController> controller_;
  FakePanel panel_;
};

TEST_F(ExchangeCycleTest, SendsZerosThenTheOutputByteTwiceAndShowsBothInputs) {
  auto board = bus_->Plug();
  board->inputReport = Bytes({0, 255, 0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66});
  panel_.outputs = {"1", "1", "1", "1"};
  Run();
  EXPECT_EQ(board->writes, (std::vector<Report>{kZeros, OutputReport(0x0F), OutputReport(0x0F)}));
  EXPECT_EQ(board->reads, 1);
  EXPECT_EQ(board->lastReadTimeoutMs, kReadTimeout.count());
  EXPECT_EQ(panel_.edit5, "5");
  EXPECT_EQ(panel_.edit6, "0");
  EXPECT_EQ(panel_.repaints, 3);
  EXPECT_EQ(board->opens, 1);
  EXPECT_EQ(board->closes, 1);
  EXPECT_FALSE(BoardHeld());
}

TEST_F(ExchangeCycleTest, VoltageTextsUseThePanelsSeparatorAndIgnoreBytesThreeToEight) {
  auto board = bus_->Plug();
  panel_.separator = ',';
  board->inputReport = Bytes({7, 128, 36, 1, 2, 3, 4, 5, 6});
  Run();
  EXPECT_EQ(panel_.edit5, "2,50980392156863");
  EXPECT_EQ(panel_.edit6, "0,705882352941176");
  board->inputReport = Bytes({0, 128, 36, 255, 255, 255, 255, 255, 255});
  panel_.edit5 = panel_.edit6 = "";
  Run();
  EXPECT_EQ(panel_.edit5, "2,50980392156863");
  EXPECT_EQ(panel_.edit6, "0,705882352941176");
}

TEST_F(ExchangeCycleTest, WithoutABoardNothingIsSentShownOrRepainted) {
  auto other = bus_->Plug(0x0925, 0x1235);
  Run();
  EXPECT_TRUE(other->writes.empty());
  EXPECT_EQ(other->opens, 0);
  EXPECT_EQ(panel_.edit5, "old5");
  EXPECT_EQ(panel_.repaints, 0);
  EXPECT_EQ(panel_.textReads, 0);
}

TEST_F(ExchangeCycleTest, TakesTheFirstOfTwoBoards) {
  auto first = bus_->Plug();
  auto second = bus_->Plug();
  Run();
  EXPECT_EQ(first->writes.size(), 3U);
  EXPECT_TRUE(second->writes.empty());
}

TEST_F(ExchangeCycleTest, BoardPluggedInAfterStartIsUsedAfterRefresh) {
  Controller();
  auto board = bus_->Plug();
  Run();
  EXPECT_TRUE(board->writes.empty());
  Controller().Refresh();
  Run();
  EXPECT_EQ(board->writes.size(), 3U);
}

// Faults of the board: what it then receives, whether the inputs change, and
// in every case the board is checked in and closed at the end of the run.
struct FaultCase {
  std::string name;
  void (*arrange)(SimulatedBoard&);
  std::vector<Report> expectedWrites;
  bool inputsShown;
};

class ExchangeCycleFaultTest : public ExchangeCycleTest,
                               public ::testing::WithParamInterface<FaultCase> {};

TEST_P(ExchangeCycleFaultTest, RunGoesOnAndChecksTheBoardIn) {
  auto board = bus_->Plug();
  board->inputReport = Bytes({0, 51, 204, 0, 0, 0, 0, 0, 0});
  GetParam().arrange(*board);
  Run();
  EXPECT_EQ(board->writes, GetParam().expectedWrites);
  EXPECT_EQ(panel_.edit5, GetParam().inputsShown ? "1" : "old5");
  EXPECT_EQ(panel_.edit6, GetParam().inputsShown ? "4" : "old6");
  EXPECT_FALSE(BoardHeld());
  EXPECT_EQ(board->opens, board->closes);
  EXPECT_EQ(panel_.repaints, 3);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ExchangeCycleFaultTest,
    ::testing::Values(
        FaultCase{"OpenFails", [](SimulatedBoard& b) { b.openFails = true; }, {}, false},
        FaultCase{"FirstWriteFails",
                  [](SimulatedBoard& b) { b.failingWrite = 1; },
                  {kZeros, OutputReport(0x0E)},
                  true},
        FaultCase{"SecondWriteFails",
                  [](SimulatedBoard& b) { b.failingWrite = 2; },
                  {kZeros, OutputReport(0x0E)},
                  true},
        FaultCase{"ThirdWriteFails",
                  [](SimulatedBoard& b) { b.failingWrite = 3; },
                  {kZeros, OutputReport(0x0E)},
                  true},
        FaultCase{"ReadFails",
                  [](SimulatedBoard& b) { b.readFails = true; },
                  {kZeros, OutputReport(0x0E), OutputReport(0x0E)},
                  false},
        FaultCase{"ReadStallsPastTheBound",
                  [](SimulatedBoard& b) { b.readStalls = true; },
                  {kZeros, OutputReport(0x0E), OutputReport(0x0E)},
                  false},
        FaultCase{"VanishesAfterFirstWrite",
                  [](SimulatedBoard& b) { b.vanishAfterWrites = 1; },
                  {kZeros},
                  false},
        FaultCase{"DeclaresNoInputReport",
                  [](SimulatedBoard& b) { b.info.inputReportByteLength = 0; },
                  {kZeros, OutputReport(0x0E), OutputReport(0x0E)},
                  false}),
    [](const auto& info) { return info.param.name; });

TEST_F(ExchangeCycleTest, OddDeclaredLengthsTransferExactlyThatMany) {
  auto shortBoard = bus_->Plug(0x0925, 0x1234, 3, 2);
  shortBoard->inputReport = Bytes({0, 255, 51});
  Run();
  EXPECT_EQ(shortBoard->writes,
            (std::vector<Report>{Bytes({0, 0}), Bytes({0, 0x0E}), Bytes({0, 0x0E})}));
  EXPECT_EQ(panel_.edit5, "5");
  EXPECT_EQ(panel_.edit6, "1");

  bus_->Unplug(shortBoard);
  auto longBoard = bus_->Plug(0x0925, 0x1234, 65, 65);
  Controller().Refresh();
  longBoard->inputReport = Report(65, 0);
  longBoard->inputReport[1] = 204;
  Run();
  ASSERT_EQ(longBoard->writes.size(), 3U);
  Report expected(65, 0);
  expected[1] = 0x0E;
  EXPECT_EQ(longBoard->writes[2], expected);
  EXPECT_EQ(panel_.edit5, "4");
}

TEST_F(ExchangeCycleTest, FirstWriteFailingMakesTheSecondCarryZeros) {
  auto board = bus_->Plug();
  board->openFails = true;
  Controller();
  // The open fails for the first write only; the second opens and sends the
  // untouched buffer, the third carries the output byte.
  struct ReopenPanel : FakePanel {
    std::shared_ptr<SimulatedBoard> board;
    void RepaintNow() override {
      board->openFails = false;
      FakePanel::RepaintNow();
    }
  } panel;
  panel.board = board;
  RunExchangeCycle(Controller(), panel);
  EXPECT_EQ(board->writes, (std::vector<Report>{kZeros, OutputReport(0x0E)}));
}

TEST_F(ExchangeCycleTest, ConversionErrorStopsTheRunButChecksTheBoardIn) {
  auto board = bus_->Plug();
  board->inputReport = Bytes({0, 255, 255, 0, 0, 0, 0, 0, 0});
  panel_.outputs = {"1", "a", "1", "1"};
  try {
    Run();
    FAIL() << "no conversion error";
  } catch (const ConversionError& error) {
    EXPECT_STREQ(error.what(), "'a' n'est pas une valeur enti\xC3\xA8re correcte");
  }
  EXPECT_EQ(board->writes, std::vector<Report>{kZeros});
  EXPECT_EQ(board->reads, 0);
  EXPECT_EQ(panel_.edit5, "old5");
  EXPECT_EQ(panel_.repaints, 0);
  EXPECT_FALSE(BoardHeld());
  EXPECT_EQ(board->closes, 1);

  // Corrected, the very next run works.
  panel_.outputs[1] = "0";
  Run();
  EXPECT_EQ(board->writes.size(), 4U);
  EXPECT_EQ(board->writes.back(), OutputReport(0x0D));
  EXPECT_EQ(panel_.edit5, "5");
}

}  // namespace
}  // namespace volmira
