#include "platform/linux/ssh/tcp_connect.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "core/async/cancellation.h"
#include "core/ports/ssh_client.h"

namespace ostrel {

Socket::Socket(int fd) : state_(std::make_shared<State>(fd)) {}

Socket::State::~State() {
  if (fd >= 0) ::close(fd);
}

int Socket::release() {
  if (!state_) return -1;
  const int fd = state_->fd;
  state_->fd = -1;
  state_.reset();
  return fd;
}

ConnectAbort::ConnectAbort() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (fd_ < 0) throw SocketError(std::string("Cannot make a wake-up descriptor: ") + std::strerror(errno));
}

ConnectAbort::~ConnectAbort() { ::close(fd_); }

void ConnectAbort::cancel() {
  if (cancelled_.exchange(true)) return;
  const uint64_t one = 1;
  // The only write to a valid eventfd (cancelled_ lets one through), which
  // fails only when its counter is full: the waiter is woken either way.
  [[maybe_unused]] auto written = ::write(fd_, &one, sizeof one);
}

namespace {

struct AddrInfoFree {
  void operator()(addrinfo* info) const { freeaddrinfo(info); }
};
using Addresses = std::unique_ptr<addrinfo, AddrInfoFree>;

using Clock = std::chrono::steady_clock;

// For poll: what is left of the time until deadline, 0 once it has passed.
int millisecondsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

// One name lookup. getaddrinfo cannot be interrupted, so it runs on a thread
// of its own that the connect may leave behind at its deadline or on a
// cancel; that thread lives exactly as long as the lookup and frees a
// result nobody waits for any more.
struct Lookup {
  Lookup() : doneFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~Lookup() {
    if (doneFd >= 0) ::close(doneFd);
  }
  Lookup(const Lookup&) = delete;
  Lookup& operator=(const Lookup&) = delete;

  std::mutex mutex;
  bool finished = false;
  bool abandoned = false;
  int status = 0;
  addrinfo* found = nullptr;
  const int doneFd;  // readable once finished
};

Addresses resolve(const std::string& host, const std::string& service, Clock::time_point deadline,
                  const ConnectAbort& abort, const Resolver& resolver) {
  auto lookup = std::make_shared<Lookup>();
  if (lookup->doneFd < 0) throw SocketError(std::string("Cannot make a wake-up descriptor: ") + std::strerror(errno));
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;
  std::thread([lookup, host, service, hints, resolver] {
    addrinfo* found = nullptr;
    const int status = resolver(host.c_str(), service.c_str(), &hints, &found);
    std::lock_guard lock(lookup->mutex);
    if (lookup->abandoned) {
      if (status == 0 && found) freeaddrinfo(found);
      return;
    }
    lookup->status = status;
    lookup->found = status == 0 ? found : nullptr;
    lookup->finished = true;
    const uint64_t one = 1;
    // As in ConnectAbort::cancel: one write to a valid eventfd.
    [[maybe_unused]] auto written = ::write(lookup->doneFd, &one, sizeof one);
  }).detach();

  for (;;) {
    pollfd wait[2] = {{lookup->doneFd, POLLIN, 0}, {abort.fd(), POLLIN, 0}};
    const int ready = ::poll(wait, 2, millisecondsUntil(deadline));
    const int pollError = errno;
    std::lock_guard lock(lookup->mutex);
    if (lookup->finished) {
      if (lookup->status != 0) throw SocketError("Cannot resolve " + host + ": " + gai_strerror(lookup->status));
      return Addresses(std::exchange(lookup->found, nullptr));
    }
    if (ready < 0 && pollError == EINTR) continue;
    if (ready < 0 || abort.cancelled() || Clock::now() >= deadline) {
      lookup->abandoned = true;
      if (abort.cancelled()) throw Cancelled();
      if (ready < 0) throw SocketError(std::string("Cannot wait for the name lookup: ") + std::strerror(pollError));
      throw SocketError("Cannot resolve " + host + ": the lookup timed out");
    }
  }
}

// One address: non-blocking connect, then wait for it within the deadline.
// Returns -1 with error set when this address failed; throws Cancelled.
int tryConnect(const addrinfo& address, Clock::time_point deadline, const ConnectAbort& abort, int& error) {
  const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address.ai_protocol);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  const auto fail = [&](int code) {
    error = code;
    ::close(fd);
    return -1;
  };
  if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0 && errno != EINPROGRESS) return fail(errno);
  for (;;) {
    if (Clock::now() >= deadline) return fail(ETIMEDOUT);
    pollfd wait[2] = {{fd, POLLOUT, 0}, {abort.fd(), POLLIN, 0}};
    const int ready = ::poll(wait, 2, millisecondsUntil(deadline));
    if (abort.cancelled()) {
      ::close(fd);
      throw Cancelled();
    }
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return fail(errno);
    if (ready == 0) continue;
    int result = 0;
    socklen_t length = sizeof result;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &length) != 0) return fail(errno);
    if (result != 0) return fail(result);
    break;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(errno);
  const int on = 1;
  if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) return fail(errno);
  return fd;
}

}  // namespace

int connectTcp(const std::string& host, int port, std::chrono::milliseconds timeout, const ConnectAbort& abort,
               const Resolver& resolver) {
  const auto deadline = Clock::now() + timeout;
  const std::string service = std::to_string(port);
  const Addresses addresses = resolve(host, service, deadline, abort, resolver);
  int error = EHOSTUNREACH;
  for (const addrinfo* address = addresses.get(); address; address = address->ai_next) {
    const int fd = tryConnect(*address, deadline, abort, error);
    if (fd >= 0) return fd;
    if (error == ETIMEDOUT) break;
  }
  throw SocketError("Cannot connect to " + host + " port " + service + ": " + std::strerror(error));
}

}  // namespace ostrel
