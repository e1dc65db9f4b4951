#pragma once

// The board a sim: selector gives users without one: it answers every run
// with its two waveforms, or plays the runs of a file in a loop (readings,
// no board, a board that hangs), and can log the output byte of every run to
// a file so that what the program sent is judged from outside.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/hid_backend.h"
#include "exchange/sim/waveform.h"

namespace volmira::sim {

// What one run meets, as a line of a play file says.
struct PlayedRun {
  enum class Kind {
    kAnswer,   // the board answers with these two readings
    kNoBoard,  // the board is not there when the run opens it
    kStuck,    // the board's read does not return within the run's bound
  };
  Kind kind = Kind::kAnswer;
  std::uint8_t input1 = 0;
  std::uint8_t input2 = 0;
  // How long a stuck read hangs from its start; 0, or less than the run's
  // bound, hangs just past the bound.
  std::chrono::milliseconds hang{0};

  friend bool operator==(const PlayedRun&, const PlayedRun&) = default;
};

struct PlayedBoardSettings {
  Waveform input1{WaveShape::Sine, 0, Seconds{60.0}};
  Waveform input2{WaveShape::Ramp, 0, Seconds{60.0}};
  std::string playFile;  // empty: the waveforms answer every run
  std::string logFile;   // empty: no log

  friend bool operator==(const PlayedBoardSettings&, const PlayedBoardSettings&) = default;
};

// The runs a play file's text holds, in order: one line each, two codes
// 0..255 apart by a comma or blanks, or "no-board", or "stuck" with an
// optional time of hanging after a blank ("stuck 3s", "stuck 500ms"); blank lines
// and lines starting with '#' hold none. Throws std::invalid_argument naming
// the line by its number, or saying that there is no run at all.
std::vector<PlayedRun> ParsePlayScript(std::string_view text);

class PlayedBoardBackend : public HidBackend {
 public:
  // The node the board is listed at.
  static constexpr std::string_view kPath = "sim";

  // Reads the play file and opens the log now, so that neither can fail
  // later. Throws std::runtime_error saying which file and why.
  explicit PlayedBoardBackend(const PlayedBoardSettings& settings);
  ~PlayedBoardBackend() override;
  PlayedBoardBackend(const PlayedBoardBackend&) = delete;
  PlayedBoardBackend& operator=(const PlayedBoardBackend&) = delete;

  std::vector<HidDeviceInfo> Enumerate() override;
  // Each open is one run: it takes the next line of the play file.
  std::unique_ptr<HidConnection> Open(const std::string& path) override;
  bool IsSimulated() const override { return true; }

  struct Shared;

 private:
  // Shared with the connections, which a run that overran lets outlive it.
  std::shared_ptr<Shared> shared_;
};

}  // namespace volmira::sim
