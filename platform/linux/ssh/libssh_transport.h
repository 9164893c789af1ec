// The SSH facility on libssh: sockets connected on a worker, clients on I/O
// threads of their own, keys decoded by libssh after our own checks.
#pragma once

#include <netdb.h>

#include "core/ports/ssh_client.h"
#include "platform/linux/ssh/libssh_client.h"
#include "platform/linux/ssh/tcp_connect.h"

namespace ostrel {

// What a test may change in the facility; the program keeps the defaults.
struct LibsshOptions {
  SshAlgorithms algorithms;
  Resolver resolve = ::getaddrinfo;
};

class LibsshTransport : public SshTransport {
 public:
  explicit LibsshTransport(LibsshOptions options = {}) : options_(std::move(options)) {}

  Task<Socket> openSocket(std::string host, int port, std::chrono::seconds timeout, CancellationToken cancel) override;
  std::shared_ptr<SshClient> createClient(Socket socket, ClientConfig config) override;
  std::vector<Identity> decodeIdentity(const Secret& keyText, const std::optional<Secret>& passphrase) const override;

 private:
  LibsshOptions options_;
  // One turn of the main loop serves all of this transport's clients.
  std::shared_ptr<MainTurnBudget> turn_ = std::make_shared<MainTurnBudget>(kOutputTurnBudget);
  std::shared_ptr<BacklogShare> backlog_ = makeBacklogShare();
};

}  // namespace ostrel
