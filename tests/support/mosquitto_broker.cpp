/*
 * Runs a mosquitto process for a test and steers it with signals. The constructor makes a
 * temporary folder, picks the ports, writes what the setup asks for into the folder, then spawns
 * the broker and polls until its ports accept connections. pid_ ties the rest together: Start sets
 * it, Signal clears it once the child is reaped, and the other controls do nothing without it. The
 * configuration is written once, so each later Start uses the same ports and files.
 */
#include "tests/support/mosquitto_broker.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "posix/unique_fd.h"

extern char** environ;

namespace volmira::test {

namespace {

// Reached only by a broker that neither listens nor exits; the other outcomes end the wait at the
// next poll.
constexpr auto kStartTimeout = std::chrono::seconds{30};
constexpr auto kPollInterval = std::chrono::milliseconds{20};

// Port and address are stored in network byte order. Port 0 lets the kernel choose one when the
// socket is bound.
sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A port nobody listens on now. Another process could take it before the
// broker does; the broker then fails to start and says so.
std::uint16_t FreePort() {
  const UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address = Loopback(0);
  socklen_t length = sizeof address;
  // The order counts: bind makes the kernel choose the port, then getsockname overwrites address
  // with the one chosen.
  if (!socket || bind(socket.Get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      getsockname(socket.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("no free loopback port");
  }
  return ntohs(address.sin_port);
}

}  // namespace

// The socket is a member, not a local as in FreePort, because the binding must last as long as the
// object. It must never listen, or connections would be accepted.
RefusingPort::RefusingPort() : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in address = Loopback(0);
  socklen_t length = sizeof address;
  if (!socket_ || bind(socket_.Get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      getsockname(socket_.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("no free loopback port");
  }
  port_ = ntohs(address.sin_port);
}

namespace {

// Makes a plain TCP connection, for the TLS port too, so it shows that something listens there and
// not that a handshake would succeed. Failing to get a socket also counts as no, and the caller
// polls again.
bool Accepts(std::uint16_t port) {
  const UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_in address = Loopback(port);
  return socket &&
         connect(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

std::filesystem::path MakeDir() {
  // mkdtemp writes the final name over the six X characters, so it needs a string it may change;
  // that same string is then returned.
  std::string pattern = (std::filesystem::temp_directory_path() / "volmira-broker-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

pid_t Spawn(const std::vector<std::string>& arguments, const std::filesystem::path& output) {
  std::vector<char*> argv;
  // These pointers lead into the caller's strings, which outlive the call. The list must end with
  // a null pointer.
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Appending keeps the output of earlier runs when the broker is started again, so Log covers
  // them all. Stdout has to be opened before stderr is made a duplicate of it.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = -1;
  // posix_spawn returns its error instead of setting errno, and it does not search PATH, so the
  // program must be given with its full path.
  const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot run " + arguments[0]);
  return pid;
}

// The mosquitto package's plugin, in the machine's multiarch folder.
std::filesystem::path DynamicSecurityPlugin() {
  const std::filesystem::path name = "mosquitto_dynamic_security.so";
  // Looks in /usr/lib itself, then one level down, as in /usr/lib/x86_64-linux-gnu, and no deeper.
  if (std::filesystem::exists("/usr/lib" / name)) return "/usr/lib" / name;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/lib")) {
    if (entry.is_directory() && std::filesystem::exists(entry.path() / name)) {
      return entry.path() / name;
    }
  }
  throw std::runtime_error("mosquitto's " + name.string() + " is not in /usr/lib");
}

}  // namespace

// The program's output is thrown away, so the exception can name only the program and its first
// argument; callers must pass at least one argument.
void RunProgram(const std::vector<std::string>& arguments) {
  const pid_t pid = Spawn(arguments, "/dev/null");
  int status = 0;
  waitpid(pid, &status, 0);
  // A program ended by a signal has no exit status and counts as failed too.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(arguments[0] + " " + arguments[1] + " failed");
  }
}

// The members are initialised in the order they are declared, so setup_ is ready when tlsPort_
// reads it. A tlsPort_ of 0 means there is no TLS listener.
MosquittoBroker::MosquittoBroker(BrokerSetup setup)
    : setup_(std::move(setup)),
      dir_(MakeDir()),
      port_(FreePort()),
      tlsPort_(setup_.tls ? FreePort() : 0) {
  // The destructor does not run for an object whose constructor throws, so the handler below must
  // end the child and remove the folder itself. Passwords and certificates come before Start
  // because mosquitto loads them as it starts.
  try {
    if (setup_.passwords) {
      RunProgram({"/usr/bin/mosquitto_passwd", "-b", "-c", (dir_ / "passwords").string(),
                  kBrokerUser, kBrokerPassword});
    }
    if (setup_.tls) MakeCertificates();
    WriteConfig();
    Start();
  } catch (...) {
    Kill();
    std::filesystem::remove_all(dir_);
    throw;
  }
}

MosquittoBroker::~MosquittoBroker() {
  // The broker has to be gone before its folder is removed, or it could still write there. The
  // error_code overload keeps a failed removal from throwing out of the destructor.
  Kill();
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::string MosquittoBroker::Url() const {
  return "mqtt://127.0.0.1:" + std::to_string(port_);
}

std::string MosquittoBroker::TlsUrl(const std::string& host) const {
  return "mqtts://" + host + ":" + std::to_string(tlsPort_);
}

// Can be read while the broker runs; the result is empty when there is no log file yet.
std::string MosquittoBroker::Log() const {
  std::ifstream in(dir_ / "broker.log");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void MosquittoBroker::MakeCertificates() const {
  const std::string dir = dir_.string() + "/";
  // The keys are left unencrypted by -nodes, so neither openssl nor the broker stops to ask for a
  // passphrase.
  const std::vector<std::string> newKey{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                        "-nodes"};
  const auto makeCa = [&](const std::string& name) {
    std::vector<std::string> command{"/usr/bin/openssl", "req", "-x509"};
    command.insert(command.end(), newKey.begin(), newKey.end());
    command.insert(command.end(), {"-keyout", dir + name + ".key", "-out", dir + name + ".crt",
                                   "-days", "2", "-subj", "/CN=volmira test " + name});
    RunProgram(command);
  };
  const auto makeSigned = [&](const std::string& name, const std::string& subject,
                              const std::string& extensions) {
    std::vector<std::string> request{"/usr/bin/openssl", "req"};
    request.insert(request.end(), newKey.begin(), newKey.end());
    request.insert(request.end(),
                   {"-keyout", dir + name + ".key", "-out", dir + name + ".csr", "-subj", subject});
    RunProgram(request);
    // The temporary stream is closed at the end of this statement, so the extensions are on disk
    // before openssl reads them.
    std::ofstream(dir_ / (name + ".ext")) << extensions << "\n";
    RunProgram({"/usr/bin/openssl", "x509", "-req", "-in", dir + name + ".csr", "-CA",
                dir + "ca.crt", "-CAkey", dir + "ca.key", "-CAcreateserial", "-out",
                dir + name + ".crt", "-days", "2", "-extfile", dir + name + ".ext"});
  };
  // This CA has to exist before makeSigned runs, as that signs with its key. The other CA signs
  // nothing but itself.
  makeCa("ca");
  makeCa("other-ca");
  makeSigned("server", "/CN=127.0.0.1", "subjectAltName=IP:127.0.0.1,DNS:localhost");
  makeSigned("client", "/CN=recorder", "extendedKeyUsage=clientAuth");
}

void MosquittoBroker::WriteConfig() const {
  std::ofstream config(dir_ / "mosquitto.conf");
  // As root, mosquitto otherwise becomes user "mosquitto" before it reads
  // the files of our folder, which that user may not open.
  if (geteuid() == 0) config << "user root\n";
  // With one set of settings for the whole broker, the login rules below hold for both listeners.
  config << "per_listener_settings false\n";
  config << "log_dest stderr\nlog_type all\n";
  config << "persistence " << (setup_.persistence ? "true" : "false") << "\n";
  if (setup_.persistence) config << "persistence_location " << dir_.string() << "/\n";
  config << (setup_.passwords
                 ? "allow_anonymous false\npassword_file " + (dir_ / "passwords").string()
                 : std::string("allow_anonymous true"))
         << "\n";
  if (!setup_.deniedTopics.empty()) {
    // mosquitto's acl_file only filters what is delivered and confirms every
    // subscription; its dynamic security plugin refuses them (0x80), as a
    // broker with access rules per client would. The topics go into JSON
    // as they are: the tests' topics hold nothing JSON would escape.
    std::ofstream rules(dir_ / "dynamic-security.json");
    // Anonymous clients belong to the group "everyone", whose role refuses the listed topics; what
    // no rule mentions falls back to the defaults, which allow it.
    rules << R"({"defaultACLAccess":{"publishClientSend":true,"publishClientReceive":true,)"
          << R"("subscribe":true,"unsubscribe":true},"clients":[],)"
          << R"("groups":[{"groupname":"everyone","roles":[{"rolename":"denied"}]}],)"
          << R"("roles":[{"rolename":"denied","acls":[)";
    for (std::size_t i = 0; i < setup_.deniedTopics.size(); ++i) {
      for (const char* type : {"subscribeLiteral", "publishClientSend", "publishClientReceive"}) {
        // A comma goes before every rule but the first, which is the one with i at 0 and the only
        // type starting with 's'. Two topics give six rules and five commas.
        rules << (i == 0 && type[0] == 's' ? "" : ",") << R"({"acltype":")" << type
              << R"(","topic":")" << setup_.deniedTopics[i] << R"(","allow":false})";
      }
    }
    rules << R"(]}],"anonymousGroup":"everyone"})"
          << "\n";
    config << "plugin " << DynamicSecurityPlugin().string() << "\n";
    config << "plugin_opt_config_file " << (dir_ / "dynamic-security.json").string() << "\n";
  }
  config << "listener " << port_ << " 127.0.0.1\n";
  if (setup_.tls) {
    // The certificate options apply to the listener named last, so they must follow this line and
    // not the plain listener's.
    config << "listener " << tlsPort_ << " 127.0.0.1\n";
    config << "cafile " << CaFile().string() << "\n";
    config << "certfile " << (dir_ / "server.crt").string() << "\n";
    config << "keyfile " << (dir_ / "server.key").string() << "\n";
    if (setup_.clientCertificates) config << "require_certificate true\n";
  }
}

void MosquittoBroker::Start() {
  // Without this check a second call would overwrite pid_, and the first broker could no longer be
  // stopped or reaped.
  if (pid_ > 0) return;
  pid_ =
      Spawn({"/usr/sbin/mosquitto", "-c", (dir_ / "mosquitto.conf").string()}, dir_ / "broker.log");
  WaitUntilListening();
}

void MosquittoBroker::WaitUntilListening() const {
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  while (!(Accepts(port_) && (tlsPort_ == 0 || Accepts(tlsPort_)))) {
    int status = 0;
    // WNOHANG gives 0 while the child runs and its pid once it has exited, so a broker that fails
    // at once, say on a taken port, is reported with its log without waiting for the deadline.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      throw std::runtime_error("mosquitto exited at start:\n" + Log());
    }
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("mosquitto does not listen:\n" + Log());
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

// Blocks until the process has ended and is reaped, so it suits only signals that end it. A paused
// broker does not act on SIGTERM until it continues, so Resume must come before Stop.
void MosquittoBroker::Signal(int signal) {
  if (pid_ <= 0) return;
  kill(pid_, signal);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

void MosquittoBroker::Stop() {
  Signal(SIGTERM);
}

void MosquittoBroker::Kill() {
  if (pid_ > 0) kill(pid_, SIGCONT);  // a paused broker is killed all the same
  Signal(SIGKILL);
}

void MosquittoBroker::Pause() {
  // Goes around Signal, whose wait would not return for a process that is merely stopped. pid_
  // stays set, so Running is still true.
  if (pid_ > 0) kill(pid_, SIGSTOP);
}

void MosquittoBroker::Resume() {
  if (pid_ > 0) kill(pid_, SIGCONT);
}

}  // namespace volmira::test
