// Rows 3 and 4, timed from outside the programs.
//   process_bench startup <platform> <time row> <memory row> <runs> <ours> <plain> <bare>
//     Starts each program <runs> times with --first-paint (after one unmeasured
//     start each) and takes the time from just before the spawn to the first
//     paint the program reports, and its peak resident set. <plain> is the
//     reference (the same controls with no logic); <bare> (an empty window)
//     only goes to the log.
//   process_bench idle <seconds> <ours> <bare>
//     Starts ours and two kinds of bare window at once, offscreen and, when
//     DISPLAY is set, on that X server too; lets them settle, then reads the
//     CPU time each uses over <seconds>, in six equal windows.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "bench/bench_report.h"

extern char** environ;

namespace volmira::bench {

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kStartupTargetRatio = 1.05;
constexpr double kMemoryTargetRatio = 1.05;
constexpr std::chrono::milliseconds kIdleCpuPerMinute{30};
constexpr std::chrono::seconds kSettle{3};
constexpr int kIdleWindows = 6;

struct Descriptor {
  int fd = -1;
  explicit Descriptor(int value) : fd(value) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { Close(); }
  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// Starts `program` with `arguments` on the given Qt platform, its standard
// output going to `outputFd`.
pid_t Spawn(const std::string& program, const std::vector<std::string>& arguments,
            const std::string& platform, int outputFd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
  std::vector<std::string> words = {program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> variables = {"QT_QPA_PLATFORM=" + platform};
  for (char** variable = environ; *variable != nullptr; ++variable) {
    if (!std::string_view(*variable).starts_with("QT_QPA_PLATFORM="))
      variables.emplace_back(*variable);
  }
  std::vector<char*> envp;
  envp.reserve(variables.size() + 1);
  for (auto& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start " + program);
  return pid;
}

struct Startup {
  double seconds = 0;
  double peakBytes = 0;
};

Startup TimeStartup(const std::string& platform, const std::string& program,
                    std::vector<std::string> arguments = {}) {
  std::array<int, 2> ends{};
  if (::pipe(ends.data()) != 0) throw std::runtime_error("no pipe");
  Descriptor readEnd(ends[0]), writeEnd(ends[1]);
  const auto spawned = Clock::now();
  arguments.insert(arguments.begin(), "--first-paint");
  const pid_t pid = Spawn(program, arguments, platform, writeEnd.fd);
  writeEnd.Close();

  std::string output;
  std::array<char, 256> chunk{};
  for (ssize_t got; (got = ::read(readEnd.fd, chunk.data(), chunk.size())) > 0;) {
    output.append(chunk.data(), static_cast<std::size_t>(got));
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  long long paintNs = 0;
  if (std::sscanf(output.c_str(), "first-paint-ns %lld", &paintNs) != 1 || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    throw std::runtime_error(program + " reported no first paint (output: '" + output + "')");
  }
  const auto painted = Clock::time_point(std::chrono::nanoseconds(paintNs));
  return {std::chrono::duration<double>(painted - spawned).count(),
          static_cast<double>(usage.ru_maxrss) * 1024};
}

int StartupRows(const std::string& platform, const std::string& timeRow,
                const std::string& memoryRow, int runs, const std::string& ours,
                const std::string& plain, const std::string& bare) {
  const std::array<std::function<Startup()>, 3> programs = {
      [&] { return TimeStartup(platform, ours); }, [&] { return TimeStartup(platform, plain); },
      [&] { return TimeStartup(platform, bare); }};
  for (const auto& start : programs) start();  // brings each into the page cache
  std::array<std::vector<double>, 3> times, bytes;
  for (int run = 0; run < runs; ++run) {
    // Taking turns at going first spreads whatever the machine does meanwhile.
    for (std::size_t i = 0; i < programs.size(); ++i) {
      const std::size_t which = (i + static_cast<std::size_t>(run)) % programs.size();
      const Startup startup = programs[which]();
      times[which].push_back(startup.seconds);
      bytes[which].push_back(startup.peakBytes);
    }
  }
  const Spread time = SpreadOf(times[0]), plainTime = SpreadOf(times[1]),
               bareTime = SpreadOf(times[2]);
  const Spread rss = SpreadOf(bytes[0]), plainRss = SpreadOf(bytes[1]),
               bareRss = SpreadOf(bytes[2]);
  // The empty window tells the toolkit's own start-up apart from what any
  // window with these controls costs.
  std::cerr << platform << ": empty QMainWindow " << DurationSpread(bareTime) << ", "
            << BytesSpread(bareRss) << '\n';
  const std::string where = " (" + platform + ", " + std::to_string(runs) + " starts)";
  PrintRow({.id = timeRow,
            .what = "start-up to first paint" + where,
            .ours = DurationSpread(time),
            .reference = DurationSpread(plainTime) + " same controls, no logic",
            .ratio = Times(time.median / plainTime.median),
            .target = "≤ " + Times(kStartupTargetRatio) + " plain",
            .met = time.median <= kStartupTargetRatio * plainTime.median,
            // Nobody starts the panel offscreen: only the X server's start is judged.
            .judged = platform != "offscreen"});
  PrintRow({.id = memoryRow,
            .what = "peak RSS at first paint" + where,
            .ours = BytesSpread(rss),
            .reference = BytesSpread(plainRss) + " same controls, no logic",
            .ratio = Times(rss.median / plainRss.median),
            .target = "≤ " + Times(kMemoryTargetRatio) + " plain",
            .met = rss.median <= kMemoryTargetRatio * plainRss.median});
  return 0;
}

// CPU time of every live thread of `pid`, from the scheduler's own
// nanosecond account (the tick-based one in /proc/<pid>/stat is 10 ms coarse).
double CpuSeconds(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(tasks.c_str()), ::closedir);
  if (!dir) throw std::runtime_error("process " + std::to_string(pid) + " is gone");
  double nanoseconds = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream schedstat(tasks + "/" + entry->d_name + "/schedstat");
    double onCpu = 0;
    if (schedstat >> onCpu) nanoseconds += onCpu;
  }
  return nanoseconds / 1e9;
}

// The CPU one idling program uses, window by window.
struct Idler {
  pid_t pid = 0;
  std::vector<double> perMinute;  // CPU seconds per wall-clock minute, one per window
  double total = 0;
  double before = 0;
};

int IdleRows(int seconds, const std::string& ours, const std::string& bare) {
  // Offscreen the window is always the active one, so its focused field's
  // caret blinks. On an X server with no window manager nothing activates it,
  // as on a desktop where the user works in another window: no caret blinks.
  // Nobody runs the panel offscreen, so only the X server's figure is judged.
  std::vector<std::pair<std::string, std::string>> platforms = {{"4a", "offscreen"}};
  if (std::getenv("DISPLAY") != nullptr) platforms.emplace_back("4b", "xcb");

  const Descriptor devNull(::open("/dev/null", O_WRONLY));
  // Per platform: ours, the bare window, and the bare window doing what the idle
  // panel cannot help doing: a one-second timer and a focused field's caret.
  std::vector<std::array<Idler, 3>> idlers(platforms.size());
  for (std::size_t p = 0; p < platforms.size(); ++p) {
    const std::string& platform = platforms[p].second;
    idlers[p][0].pid = Spawn(ours, {}, platform, devNull.fd);
    idlers[p][1].pid = Spawn(bare, {}, platform, devNull.fd);
    idlers[p][2].pid = Spawn(bare, {"--tick", "--caret"}, platform, devNull.fd);
  }
  std::this_thread::sleep_for(kSettle);

  const auto window = std::chrono::duration<double>(seconds) / kIdleWindows;
  double wallTotal = 0;
  for (auto& set : idlers) {
    for (Idler& idler : set) idler.before = CpuSeconds(idler.pid);
  }
  auto wallBefore = Clock::now();
  for (int w = 0; w < kIdleWindows; ++w) {
    std::this_thread::sleep_for(window);
    const auto now = Clock::now();
    const double wall = std::chrono::duration<double>(now - wallBefore).count();
    for (auto& set : idlers) {
      for (Idler& idler : set) {
        const double cpu = CpuSeconds(idler.pid);
        idler.perMinute.push_back((cpu - idler.before) / wall * 60);
        idler.total += cpu - idler.before;
        idler.before = cpu;
      }
    }
    wallTotal += wall;
    wallBefore = now;
  }
  bool allAlive = true;
  for (auto& set : idlers) {
    for (const Idler& idler : set) {
      // One that is gone already has not been idling all along.
      allAlive = allAlive && ::waitpid(idler.pid, nullptr, WNOHANG) == 0;
      ::kill(idler.pid, SIGTERM);
      ::waitpid(idler.pid, nullptr, 0);
    }
  }
  if (!allAlive) throw std::runtime_error("a program quit during the idle measurement");

  const double target = std::chrono::duration<double>(kIdleCpuPerMinute).count();
  for (std::size_t p = 0; p < platforms.size(); ++p) {
    const auto& [id, platform] = platforms[p];
    const auto& [our, plain, floor] = idlers[p];
    const Spread ourRate = SpreadOf(our.perMinute);
    const Spread floorRate = SpreadOf(floor.perMinute);
    std::cerr << platform << ", idle over " << wallTotal << " s, CPU: ours " << Duration(our.total)
              << ", bare " << Duration(plain.total) << ", bare with timer and caret "
              << Duration(floor.total) << '\n';
    PrintRow(
        {.id = id,
         .what = "idle CPU per minute, no board (" + platform + ", " + std::to_string(seconds) +
                 " s in " + std::to_string(kIdleWindows) + " windows)",
         .ours = DurationSpread(ourRate),
         .reference = DurationSpread(floorRate) + " bare + 1 s timer + focused field; bare alone " +
                      Duration(plain.total / wallTotal * 60),
         .ratio = floorRate.median > 0 ? Times(ourRate.median / floorRate.median) : "–",
         .target = "≤ " + Duration(target) + " (" + Percent(target / 60) + " of a core)",
         .met = ourRate.median <= target,
         .judged = platform != "offscreen"});
  }
  return 0;
}

}  // namespace

}  // namespace volmira::bench

int main(int argc, char* argv[]) {
  using namespace volmira::bench;
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() == 8 && args[0] == "startup") {
      return StartupRows(args[1], args[2], args[3], std::stoi(args[4]), args[5], args[6], args[7]);
    }
    if (args.size() == 4 && args[0] == "idle") {
      return IdleRows(std::stoi(args[1]), args[2], args[3]);
    }
  } catch (const std::exception& error) {
    std::cerr << "process_bench: " << error.what() << '\n';
    return 1;
  }
  std::cerr << "usage: process_bench startup <platform> <time row> <memory row> <runs> <ours> "
               "<plain> <bare>\n       process_bench idle <seconds> <ours> <bare>\n";
  return 2;
}
