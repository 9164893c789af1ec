// Blocking TCP connect with a time-out, for a worker thread.
#pragma once

#include <netdb.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

namespace ostrel {

// Name resolution with getaddrinfo's contract (the result is freed with
// freeaddrinfo); tests put one of their own in its place.
using Resolver = std::function<int(const char* host, const char* service, const addrinfo* hints, addrinfo** found)>;

// Lets another thread give up a connect: a flag and a descriptor that turns
// readable once it is set, for the connect's poll.
class ConnectAbort {
 public:
  ConnectAbort();
  ~ConnectAbort();
  ConnectAbort(const ConnectAbort&) = delete;
  ConnectAbort& operator=(const ConnectAbort&) = delete;
  // Any thread; idempotent.
  void cancel();
  bool cancelled() const { return cancelled_.load(); }
  int fd() const { return fd_; }

 private:
  std::atomic<bool> cancelled_{false};
  int fd_;
};

// A connected, blocking-mode descriptor with TCP_NODELAY set. Tries every
// address the name resolves to until one answers, all within timeout, the
// lookup included. Throws SocketError naming the cause, or Cancelled once
// abort is cancelled.
int connectTcp(const std::string& host, int port, std::chrono::milliseconds timeout, const ConnectAbort& abort,
               const Resolver& resolver);

}  // namespace ostrel
