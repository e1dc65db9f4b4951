/*
 * Runs the recorder as a child process and reads back the CSV it writes. The recording file is
 * what the steps are paced by: its complete lines become rows, and counts over those rows decide
 * when the board is signalled to go or return. The folder must exist before the recorder starts,
 * since the child changes into it. The child's pid is polled here without blocking, and whichever
 * wait collects it first takes its exit status.
 */
#include "cli_recording.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "exchange/board.h"
#include "foreign_device.h"

namespace volmira::e2e {

namespace {

// The field from `from` on, unquoted, and where the next one starts
// (npos when it is the last).
std::pair<std::string, std::size_t> FieldAt(const std::string& line, std::size_t from) {
  // An unquoted last field has no comma, so the length passed to substr is huge and gets cut to
  // the rest of the line. `from` may equal the line's size, which gives an empty field.
  if (from >= line.size() || line[from] != '"') {
    const std::size_t comma = line.find(',', from);
    return {line.substr(from, comma - from), comma == std::string::npos ? comma : comma + 1};
  }
  std::string text;
  std::size_t i = from + 1;
  for (; i < line.size(); ++i) {
    if (line[i] == '"') {
      // A lone quote closes the field, while a pair stands for one literal quote: "a,""b""",5 read
      // from 0 gives a,"b" and 10 as the next start.
      if (i + 1 >= line.size() || line[i + 1] != '"') break;
      ++i;  // a doubled quote
    }
    text += line[i];
  }
  const std::size_t comma = line.find(',', i);
  return {text, comma == std::string::npos ? comma : comma + 1};
}

}  // namespace

std::string Slurp(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Only the note can hold a quoted comma; the setup's value columns, when the
// recording has them, follow it.
std::vector<Row> RowsSoFar(const std::string& recording) {
  const std::string text = Slurp(recording);
  std::vector<Row> rows;
  std::size_t start = 0;
  bool header = true;
  // Only text that ends in a newline is parsed, so an empty file gives no rows.
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = text.substr(start, end - start);
    if (line.starts_with("#")) continue;
    if (header) {  // the column names
      header = false;
      continue;
    }
    std::vector<std::string> fields;
    std::size_t from = 0;
    // Eight commas are required, so a row without a note still needs the comma before it.
    for (int i = 0; i < 8; ++i) {
      const std::size_t comma = line.find(',', from);
      if (comma == std::string::npos) throw std::runtime_error("short row: " + line);
      fields.push_back(line.substr(from, comma - from));
      from = comma + 1;
    }
    auto [note, next] = FieldAt(line, from);
    rows.push_back({line, fields[1], fields[2], fields[3],
                    fields[4] + "," + fields[5] + "," + fields[6] + "," + fields[7],
                    std::move(note), next == std::string::npos ? "" : line.substr(next)});
  }
  return rows;
}

int Count(const std::vector<Row>& rows, const std::string& status, std::size_t from) {
  int count = 0;
  for (std::size_t k = from; k < rows.size(); ++k) count += rows[k].status == status ? 1 : 0;
  return count;
}

void MakeFolderForUser() {
  // An existing folder is accepted, so several tests can share it; its ownership is set again
  // either way.
  if (::mkdir(kFolder, 0700) != 0 && errno != EEXIST) {
    throw std::runtime_error(std::string("cannot make ") + kFolder + ": " + std::strerror(errno));
  }
  if (::chown(kFolder, kUserId, kUserGroupId) != 0) {
    throw std::runtime_error(std::string("cannot give ") + kFolder +
                             " away: " + std::strerror(errno));
  }
}

void WaitForNodeOfPlugdev() {
  const std::string node = WaitForHidrawNode(kBoardVendorId, kBoardProductId);
  const auto deadline = std::chrono::steady_clock::now() + kStepBound;
  struct stat status {};
  while (::stat(node.c_str(), &status) != 0 || status.st_gid != kPlugdevGid) {
    if (std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error(node + " never went to plugdev");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

pid_t StartCliAsPlugdevMember(std::vector<std::string> args) {
  // Inserted before the pointers are taken, because growing the vector can move the strings argv
  // points into.
  args.insert(args.begin(), "/bin/volmira-cli");
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int log = ::open(kCliLog, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (log < 0) throw std::runtime_error(std::string("cannot create ") + kCliLog);

  const pid_t pid = ::fork();
  if (pid == 0) {
    const gid_t groups[] = {kPlugdevGid};
    // setuid comes last of the three identity calls, because setgroups and setgid need the root
    // rights it gives up.
    if (::dup2(log, STDOUT_FILENO) < 0 || ::dup2(log, STDERR_FILENO) < 0 ||
        ::setgroups(1, groups) != 0 || ::setgid(kUserGroupId) != 0 || ::setuid(kUserId) != 0 ||
        ::chdir(kFolder) != 0) {
      static const char kMessage[] = "cannot become the plugdev user\n";
      (void)!::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
      ::_exit(126);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(log);
  if (pid < 0) throw std::runtime_error("fork failed");
  return pid;
}

Reaped::~Reaped() {
  int status = 0;
  // Zero means still running. A child already collected gives -1, so its old pid is not signalled.
  if (::waitpid(pid, &status, WNOHANG) == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
}

int WaitForExit(pid_t pid, std::chrono::seconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Death by signal maps above 128, as in shells: SIGABRT, 6, gives 134.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

UnplugSeen UnplugAndReplugAsTheRecordingShows(SimulatorProcess& board, pid_t recorder,
                                              const std::string& recording) {
  UnplugSeen seen;
  seen.okBefore =
      WaitForRows(recorder, recording, [](const auto& rows) { return Count(rows, "ok") >= 3; });
  if (!seen.okBefore) return seen;
  // The same signal unplugs and replugs, so each one is confirmed by its line before going on.
  board.Signal(SIGUSR1);
  board.WaitForLine("unplugged");
  seen.noBoard = WaitForRows(recorder, recording,
                             [](const auto& rows) { return Count(rows, "no-board") >= 3; });
  if (!seen.noBoard) return seen;
  board.Signal(SIGUSR1);
  board.WaitForLine("plugged in");
  return seen;
}

}  // namespace volmira::e2e
