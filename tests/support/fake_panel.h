#pragma once

// The one stand-in for the window in tests, benchmarks and fuzzers: output
// texts to hand out, and a record of what the run showed and when it asked for
// a repaint.

#include <array>
#include <string>
#include <vector>

#include "exchange/exchange_cycle.h"

namespace volmira::test {

class FakePanel : public ExchangePanel {
 public:
  OutputStates OutputTexts() const override {
    ++outputReads;
    return outputs;
  }
  void ShowInputs(const std::string& input1, const std::string& input2) override {
    edit5 = input1;
    edit6 = input2;
    shown.push_back({input1, input2});
    events.emplace_back("show");
  }
  std::string DecimalSeparator() const override { return separator; }
  void RepaintNow() override {
    ++repaints;
    events.emplace_back("repaint");
  }

  OutputStates outputs{"0", "1", "1", "1"};
  std::string edit5 = "old5";
  std::string edit6 = "old6";
  std::string separator = ".";
  std::vector<std::array<std::string, 2>> shown;
  std::vector<std::string> events;
  mutable int outputReads = 0;
  int repaints = 0;
};

}  // namespace volmira::test
