// The SSH facility on libssh: sockets connected on a worker, clients on I/O
// threads of their own, keys decoded by libssh after our own checks.
#pragma once

#include "platform/ssh_client.h"

namespace ostrel {

class LibsshTransport : public SshTransport {
 public:
  Task<Socket> openSocket(std::string host, int port, std::chrono::seconds timeout) override;
  std::shared_ptr<SshClient> createClient(Socket socket, ClientConfig config) override;
  std::vector<Identity> decodeIdentity(const Secret& keyText,
                                       const std::optional<Secret>& passphrase) const override;
};

}  // namespace ostrel
