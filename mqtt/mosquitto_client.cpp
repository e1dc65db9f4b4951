#include "mqtt/mosquitto_client.h"

#include <mosquitto.h>
#include <pthread.h>

#include <csignal>
#include <mutex>

namespace volmira::mqtt {

namespace {

// mosquitto_lib_init() for as long as the process runs: a function-local
// static is made once, thread-safely, and cleaned up at exit.
class Library {
 public:
  Library() { mosquitto_lib_init(); }
  ~Library() { mosquitto_lib_cleanup(); }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // Held while a client is made, so that two publishers starting at once
  // do not save each other's temporary SIG_IGN as the disposition to keep.
  std::mutex& SignalMutex() { return signalMutex_; }

 private:
  std::mutex signalMutex_;
};

Library& TheLibrary() {
  static Library library;
  return library;
}

}  // namespace

void MosquittoDeleter::operator()(mosquitto* client) const noexcept {
  mosquitto_destroy(client);
}

MosquittoClient NewClient(const std::string& clientId, void* userdata) {
  Library& library = TheLibrary();
  const std::lock_guard lock(library.SignalMutex());
  struct sigaction kept {};
  sigaction(SIGPIPE, nullptr, &kept);
  MosquittoClient client(mosquitto_new(clientId.c_str(), true, userdata));
  sigaction(SIGPIPE, &kept, nullptr);
  return client;
}

void BlockSigpipeInThisThread() {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
}

}  // namespace volmira::mqtt
