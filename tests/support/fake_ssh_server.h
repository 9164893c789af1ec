// A scripted SSH server for what real servers will not do on demand:
// keyboard-interactive rounds of any shape, and keep-alive requests that are
// counted and may go unanswered. It speaks real SSH (libssh's server side) on
// a loopback port, one connection at a time, on a thread of its own.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace ostrel::test {

struct FakeRound {
  std::string instruction;
  std::vector<std::pair<std::string, bool>> prompts;  // text, echo
  std::vector<std::string> expected;                  // the answers that pass
};

class FakeSshServer {
 public:
  // rounds: the keyboard-interactive exchange that authenticates; answerKeepalives:
  // whether keep-alive requests get a reply.
  FakeSshServer(std::vector<FakeRound> rounds, bool answerKeepalives = true);
  ~FakeSshServer();
  FakeSshServer(const FakeSshServer&) = delete;
  FakeSshServer& operator=(const FakeSshServer&) = delete;

  int port() const { return port_; }
  int keepalivesSeen() const { return keepalives_.load(); }
  bool authenticated() const { return authenticated_.load(); }

 private:
  void serve();

  std::vector<FakeRound> rounds_;
  bool answerKeepalives_;
  void* bind_ = nullptr;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> keepalives_{0};
  std::atomic<bool> authenticated_{false};
  std::thread thread_;
};

}  // namespace ostrel::test
