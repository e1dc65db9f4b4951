#pragma once

// volmira-board-sim run as a child of a guest test, its report log read back
// through a pipe.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/hid_backend.h"

namespace volmira::e2e {

// How long a guest test waits for the emulated kernel, udevd or the simulator
// before it calls a step failed. Only a bound against hanging: the guest runs
// without hardware acceleration and can be slow.
inline constexpr std::chrono::seconds kStepBound{30};

using Bytes = std::vector<std::uint8_t>;

// How the simulator shares the machine's one CPU with the programs under test.
enum class SimulatorScheduling {
  kShared,  // as any other program: it acts on an event when the CPU comes free
  // Ahead of every other program: it acts on each event at once, before the
  // program whose call caused it makes its next one, as a board running on
  // its own hardware does.
  kPrompt,
};

class SimulatorProcess {
 public:
  // Starts the simulator (from $VOLMIRA_BOARD_SIM, else volmira-board-sim on
  // the PATH) with these options. Throws std::runtime_error.
  explicit SimulatorProcess(const std::vector<std::string>& options,
                            SimulatorScheduling scheduling = SimulatorScheduling::kShared);
  SimulatorProcess(const SimulatorProcess&) = delete;
  SimulatorProcess& operator=(const SimulatorProcess&) = delete;
  // Stops it with SIGTERM, which unplugs the board, and waits for it to exit.
  ~SimulatorProcess();

  void Signal(int signal) const;

  // Reads the log up to the next line starting with `prefix` and returns that
  // line; throws std::runtime_error when none comes within kStepBound.
  std::string WaitForLine(std::string_view prefix);

  // The lines read up to the next one starting with `prefix`, that one
  // included; throws as WaitForLine does.
  std::vector<std::string> LinesUpTo(std::string_view prefix);

  // The bytes of output report `number` (counted from 1 since the start) as
  // the board received them.
  Bytes WaitForOutput(int number);

 private:
  std::string NextLine();

  pid_t pid_ = -1;
  int log_ = -1;
  std::string pending_;
};

bool IsBoard(const HidDeviceInfo& device);

// Waits until `backend` lists the board. Throws std::runtime_error.
void WaitForBoardListed(HidBackend& backend);

}  // namespace volmira::e2e
