#pragma once

// A real mosquitto broker on loopback for one test: its configuration, its
// password file and its TLS certificates are made in a folder of its own,
// which goes with the broker. It can be stopped, killed and started again on
// the same ports, to test what a client does when its broker goes away.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "posix/unique_fd.h"

namespace volmira::test {

struct BrokerSetup {
  bool passwords = false;           // logins required: kBrokerUser / kBrokerPassword
  bool tls = false;                 // a second listener with TLS, its CA in CaFile()
  bool persistence = false;         // sessions and queued messages survive Stop()/Start()
  bool clientCertificates = false;  // the TLS listener wants ClientCertFile() and ClientKeyFile()
  // Topics no client may subscribe to (the broker answers 0x80), read or
  // write, by the broker's access rules; every other topic is open to all.
  std::vector<std::string> deniedTopics{};
};

inline constexpr const char* kBrokerUser = "recorder";
inline constexpr const char* kBrokerPassword = "rec-pass-7";

class MosquittoBroker {
 public:
  // Starts it and waits until it takes connections; throws std::runtime_error
  // with the broker's log when it does not.
  explicit MosquittoBroker(BrokerSetup setup = {});
  ~MosquittoBroker();
  MosquittoBroker(const MosquittoBroker&) = delete;
  MosquittoBroker& operator=(const MosquittoBroker&) = delete;

  std::uint16_t Port() const { return port_; }
  std::uint16_t TlsPort() const { return tlsPort_; }
  std::string Url() const;  // mqtt://127.0.0.1:PORT
  std::string TlsUrl(const std::string& host = "127.0.0.1") const;
  // The CA that signed the broker's certificate, and one that did not.
  std::filesystem::path CaFile() const { return dir_ / "ca.crt"; }
  std::filesystem::path OtherCaFile() const { return dir_ / "other-ca.crt"; }
  // A client's certificate signed by CaFile(), and its key.
  std::filesystem::path ClientCertFile() const { return dir_ / "client.crt"; }
  std::filesystem::path ClientKeyFile() const { return dir_ / "client.key"; }
  const std::filesystem::path& Dir() const { return dir_; }
  std::string Log() const;

  void Start();
  void Stop();  // SIGTERM: a clean shutdown, sessions saved with persistence
  void Kill();  // SIGKILL
  // SIGSTOP, SIGCONT: connections stay open but nothing is answered.
  void Pause();
  void Resume();
  bool Running() const { return pid_ > 0; }

 private:
  void WriteConfig() const;
  void MakeCertificates() const;
  void WaitUntilListening() const;
  void Signal(int signal);

  BrokerSetup setup_;
  std::filesystem::path dir_;
  std::uint16_t port_ = 0;
  std::uint16_t tlsPort_ = 0;
  pid_t pid_ = -1;
};

// A loopback port that refuses every connection for as long as this lives: a
// socket bound to it that never listens holds it, so no other program can
// take it meanwhile (a port merely closed may be handed out again at once).
class RefusingPort {
 public:
  RefusingPort();
  std::uint16_t Port() const { return port_; }

 private:
  UniqueFd socket_;
  std::uint16_t port_ = 0;
};

// Runs a program with its arguments and waits for it; throws
// std::runtime_error when it cannot be run or does not exit with 0.
void RunProgram(const std::vector<std::string>& arguments);

}  // namespace volmira::test
