// A scripted SSH server for what real servers will not do on demand:
// keyboard-interactive rounds of any shape, keep-alive requests that are
// counted and may go unanswered, and a key re-exchange started by the server
// with the same or another host key. It speaks real SSH (libssh's server
// side) on a loopback port, one connection at a time, on a thread of its own.
// Session channels take a pseudo-terminal and a shell, which stays open and
// sends nothing of its own, or an exec, which answers with the command text
// and exit status 0; the "sftp" subsystem is refused unless answerSftp()
// gave it bytes to send or serveSftp() a scripted SFTP server to run.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fake_sftp.h"

namespace ostrel::test {

struct FakeRound {
  std::string instruction;
  std::vector<std::pair<std::string, bool>> prompts;  // text, echo
  std::vector<std::string> expected;                  // the answers that pass
};

class FakeSshServer {
 public:
  // The host key of a re-key: the one of the first exchange (ssh-ed25519),
  // or another one. A libssh server session copies its keys from the bind
  // when it accepts and has no setter for them, so the other key is of
  // another type (ecdsa-sha2-nistp256) that only the re-key offers.
  enum class HostKey { same, other };

  // rounds: the keyboard-interactive exchange that authenticates; answerKeepalives:
  // whether keep-alive requests get a reply.
  FakeSshServer(std::vector<FakeRound> rounds, bool answerKeepalives = true);
  ~FakeSshServer();
  FakeSshServer(const FakeSshServer&) = delete;
  FakeSshServer& operator=(const FakeSshServer&) = delete;

  int port() const { return port_; }
  int keepalivesSeen() const { return keepalives_.load(); }
  bool authenticated() const { return authenticated_.load(); }

  // Asks the server to start a key re-exchange on the authenticated
  // connection, signed with hostKey; textAfter then goes to the shell opened
  // last, if it is open, right behind the server's last packet of the
  // exchange. Any thread.
  void rekey(HostKey hostKey, std::string textAfter);
  // Key re-exchanges completed on the current connection, as the server saw
  // them.
  int rekeysDone() const { return rekeysDone_.load(); }

  // From now on an "sftp" subsystem request is accepted and answered at
  // once with bytes, whatever the client sends. Any thread.
  void answerSftp(std::string bytes);
  // From now on each "sftp" subsystem runs a FakeSftp with these options
  // over the local file system. Any thread.
  void serveSftp(FakeSftpOptions options);
  // The requests the last SFTP session saw, one line each (FakeSftp::log).
  std::vector<std::string> sftpLog() const;

 private:
  struct Rekey {
    HostKey hostKey;
    std::string textAfter;
  };
  class Connection;

  void serve();
  std::optional<Rekey> takeRekey();
  std::optional<std::string> sftpAnswer();
  std::optional<FakeSftpOptions> sftpServed();
  void recordSftp(std::vector<std::string> log);

  std::vector<FakeRound> rounds_;
  bool answerKeepalives_;
  void* bind_ = nullptr;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> keepalives_{0};
  std::atomic<bool> authenticated_{false};
  std::atomic<int> rekeysDone_{0};
  mutable std::mutex rekeyMutex_;
  std::optional<Rekey> rekeyAsked_;
  std::optional<std::string> sftpAnswer_;      // under rekeyMutex_
  std::optional<FakeSftpOptions> sftpServed_;  // under rekeyMutex_
  std::vector<std::string> sftpLog_;           // under rekeyMutex_
  std::thread thread_;
};

}  // namespace ostrel::test
