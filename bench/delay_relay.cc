/*
 * One background thread loops over poll: it accepts clients, opens a matching connection to the
 * target, and moves bytes between the two sockets through a timestamped queue for each direction.
 * Reading stamps a chunk with the time it may leave, and writing sends the chunks whose time has
 * come, so the poll timeout follows the earliest chunk still waiting. The constructor binds the
 * port before the thread starts; the destructor stops and joins the thread before closing the
 * descriptors it polls.
 */
#include "bench/delay_relay.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <list>
#include <stdexcept>
#include <string>
#include <vector>

namespace ostrel::bench {

namespace {

using Clock = std::chrono::steady_clock;
// Checked before a read, so a direction can overshoot it by almost one read: at one byte under 64
// MiB, up to 256 KiB more still comes in.
constexpr std::size_t kQueueLimit = 64 * 1024 * 1024;
constexpr std::size_t kReadSize = 256 * 1024;

struct Piece {
  Clock::time_point due;
  std::string bytes;
  std::size_t sent = 0;
};

// One direction of a connection: bytes read from `from`, written to `to`
// once they are due.
struct Direction {
  int from;
  int to;
  std::deque<Piece> queue;
  // Counts a partly sent piece in full until its last byte is gone.
  std::size_t queued = 0;
  bool ended = false;     // from reached its end
  bool shutDown = false;  // and everything before it reached to

  bool wantsRead() const { return !ended && queued < kQueueLimit; }
  // Checking the front is enough: pieces are queued in reading order with the same delay, so due
  // times do not decrease.
  bool due(Clock::time_point now) const { return !queue.empty() && queue.front().due <= now; }
};

struct Connection {
  Connection(int client, int server) : a{client, server, {}}, b{server, client, {}} {}
  // Each direction's `to` is the other's `from`, so closing the two `from` descriptors closes each
  // socket once.
  ~Connection() {
    ::close(a.from);
    ::close(b.from);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  Direction a;
  Direction b;
  bool broken = false;
  bool done() const { return broken || (a.shutDown && b.shutDown); }
};

// Without this, Nagle's algorithm could hold small writes back and add to the configured delay.
void noDelay(int fd) {
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

int connectTo(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const sockaddr_in address = loopback(port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reads what is there; false when the connection broke.
bool pull(Direction& d, std::chrono::milliseconds delay, std::vector<char>& buffer) {
  const ssize_t n = ::recv(d.from, buffer.data(), buffer.size(), MSG_DONTWAIT);
  // Called without looking at poll's result, so finding nothing to read is normal and not a break.
  if (n < 0) return errno == EAGAIN || errno == EINTR;
  if (n == 0) {
    d.ended = true;
    return true;
  }
  d.queued += static_cast<std::size_t>(n);
  d.queue.push_back({Clock::now() + delay, std::string(buffer.data(), static_cast<std::size_t>(n))});
  return true;
}

// Writes what is due; false when the connection broke.
bool push(Direction& d) {
  const auto now = Clock::now();
  while (d.due(now)) {
    Piece& piece = d.queue.front();
    const ssize_t n =
        ::send(d.to, piece.bytes.data() + piece.sent, piece.bytes.size() - piece.sent, MSG_DONTWAIT | MSG_NOSIGNAL);
    // A full socket buffer leaves the piece at the front, with `sent` marking where the next call
    // resumes.
    if (n < 0) return errno == EAGAIN || errno == EINTR;
    piece.sent += static_cast<std::size_t>(n);
    if (piece.sent < piece.bytes.size()) return true;
    d.queued -= piece.bytes.size();
    d.queue.pop_front();
  }
  // The end of the stream is passed on only after the queued bytes; the opposite direction can
  // keep flowing.
  if (d.ended && d.queue.empty() && !d.shutDown) {
    ::shutdown(d.to, SHUT_WR);
    d.shutDown = true;
  }
  return true;
}

}  // namespace

DelayRelay::DelayRelay(int target, std::chrono::milliseconds delay) : target_(target), delay_(delay) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Port 0 lets the kernel pick a free one, which getsockname reads back below.
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof address;
  if (listenFd_ < 0 || wakeFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listenFd_, 16) != 0 || ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("delay relay: cannot listen on loopback");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

DelayRelay::~DelayRelay() {
  thread_.request_stop();
  const uint64_t one = 1;
  // Wakes a poll that may have no timeout; the stop request comes first so the woken loop sees it.
  [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
  thread_.join();
  ::close(listenFd_);
  ::close(wakeFd_);
}

void DelayRelay::run(std::stop_token stop) {
  std::list<Connection> connections;
  std::vector<char> buffer(kReadSize);
  while (!stop.stop_requested()) {
    std::vector<pollfd> fds = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    auto timeout = std::chrono::milliseconds(-1);
    const auto now = Clock::now();
    for (auto& c : connections) {
      for (Direction* d : {&c.a, &c.b}) {
        short events = d->wantsRead() ? POLLIN : 0;
        fds.push_back({d->from, events, 0});
        if (d->due(now)) {
          fds.push_back({d->to, POLLOUT, 0});
        } else if (!d->queue.empty()) {
          // Rounded up: a remaining 0.3 ms would otherwise become a timeout of 0 and spin until
          // the piece is due.
          const auto wait = std::chrono::ceil<std::chrono::milliseconds>(d->queue.front().due - now);
          // The initial -1 means wait without limit, so the first wait must replace it; min would
          // keep the -1.
          timeout = timeout.count() < 0 ? wait : std::min(timeout, wait);
        }
      }
    }
    ::poll(fds.data(), fds.size(), static_cast<int>(timeout.count()));
    if (fds[0].revents & POLLIN) {
      const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      const int server = client >= 0 ? connectTo(target_) : -1;
      if (server >= 0) {
        noDelay(client);
        noDelay(server);
        connections.emplace_back(client, server);
      } else if (client >= 0) {
        ::close(client);
      }
    }
    for (auto& c : connections) {
      for (Direction* d : {&c.a, &c.b}) {
        if (!c.broken && d->wantsRead()) c.broken = !pull(*d, delay_, buffer);
        // Runs after the read, so with a delay of zero fresh bytes leave in the same pass.
        if (!c.broken) c.broken = !push(*d);
      }
    }
    connections.remove_if([](const Connection& c) { return c.done(); });
  }
}

}  // namespace ostrel::bench
