#pragma once

// What the publisher needs of libmosquitto beyond its plain calls: the
// library set up once per process, a client that is freed with its owner,
// and our process's SIGPIPE disposition kept as it was.
//
// libmosquitto 2.0.11's mosquitto_new() calls signal(SIGPIPE, SIG_IGN) for
// the whole process, and it writes to its socket with write(), without
// MSG_NOSIGNAL. So NewClient() puts the disposition back as it found it, and
// the one thread that drives a client blocks SIGPIPE for itself
// (BlockSigpipeInThisThread): a write to a dead connection then fails with
// EPIPE on that thread instead of killing the process, and the rest of the
// program keeps whatever SIGPIPE handling it chose.

#include <memory>
#include <string>

struct mosquitto;

namespace volmira::mqtt {

struct MosquittoDeleter {
  void operator()(mosquitto* client) const noexcept;
};
using MosquittoClient = std::unique_ptr<mosquitto, MosquittoDeleter>;

// Null when libmosquitto could not make one (out of memory).
MosquittoClient NewClient(const std::string& clientId, void* userdata);

void BlockSigpipeInThisThread();

}  // namespace volmira::mqtt
