// Runs inside the test machine booted with systemd: reads a file the recording
// service wrote with the program's own reader and says what it holds, one
// "name=value" a line for the checks' shell script:
//   rows=N      every row
//   ok=N        rows with status ok
//   last_ok=A,B the inputs of the last ok row ("none" without one)
//   end=whole   or last-line-cut (a recorder killed mid-row), or cut-before-header
// Exits with 1 when the reader refuses the file, saying why.

#include <exception>
#include <iostream>

#include "recording/csv_reader.h"

namespace {

const char* EndWord(volmira::RecordingCut cut) {
  switch (cut) {
    case volmira::RecordingCut::kNone:
      return "whole";
    case volmira::RecordingCut::kLastLine:
      return "last-line-cut";
    case volmira::RecordingCut::kBeforeHeader:
      return "cut-before-header";
  }
  return "unknown";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: volmira_e2e_read_recording FILE\n";
    return 2;
  }
  try {
    const volmira::RecordingRead read = volmira::ReadRecording(argv[1]);
    int ok = 0;
    const volmira::RecordedRow* lastOk = nullptr;
    for (const auto& row : read.rows) {
      if (row.status != volmira::RecordedStatus::kOk) continue;
      ++ok;
      lastOk = &row;
    }
    std::cout << "rows=" << read.rows.size() << "\nok=" << ok << "\nlast_ok=";
    if (lastOk != nullptr && lastOk->inputs) {
      std::cout << int{(*lastOk->inputs)[0]} << ',' << int{(*lastOk->inputs)[1]};
    } else {
      std::cout << "none";
    }
    std::cout << "\nend=" << EndWord(read.cut) << '\n';
    return 0;
  } catch (const std::exception& error) {
    std::cerr << argv[1] << ": " << error.what() << '\n';
    return 1;
  }
}
