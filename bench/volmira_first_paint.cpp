// The window program as volmira runs it (app/program_setup.h), plus the
// first-paint probe: what row 3 times from outside.

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include "app/main_window.h"
#include "app/program_setup.h"
#include "bench/first_paint_probe.h"

int main(int argc, char* argv[]) {
  // process_bench asks each program for its first paint with --first-paint;
  // this one always reports it, and the window's command line knows no such
  // option.
  std::vector<char*> arguments(argv, argv + argc);
  std::erase_if(arguments,
                [](const char* argument) { return std::string_view(argument) == "--first-paint"; });
  const int count = static_cast<int>(arguments.size());
  arguments.push_back(nullptr);
  return volmira::RunWindowProgram(count, arguments.data(), [](volmira::TForm1& window) {
    return std::make_unique<volmira::bench::FirstPaintProbe>(window);
  });
}
