// A loopback TCP relay that holds every byte for a fixed time in each
// direction before passing it on: a link with a round trip of twice the
// delay and no bandwidth limit of its own. Each accepted connection is
// relayed to 127.0.0.1:target. One thread serves every connection; it reads
// only while less than kQueueLimit bytes wait in a direction, so the
// receiver's pace still reaches the sender.
#pragma once

#include <chrono>
#include <thread>

namespace ostrel::bench {

class DelayRelay {
 public:
  DelayRelay(int target, std::chrono::milliseconds delay);
  ~DelayRelay();
  DelayRelay(const DelayRelay&) = delete;
  DelayRelay& operator=(const DelayRelay&) = delete;

  int port() const { return port_; }

 private:
  void run(std::stop_token stop);

  int target_;
  std::chrono::milliseconds delay_;
  int listenFd_ = -1;
  int wakeFd_ = -1;
  int port_ = 0;
  std::jthread thread_;
};

}  // namespace ostrel::bench
