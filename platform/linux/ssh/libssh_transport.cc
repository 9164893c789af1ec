/*
 * Opens TCP sockets on a worker and hands them to libssh clients. openSocket suspends until the
 * connect finishes, and its Socket is then moved into createClient. Clients made here share one
 * turn budget and one backlog share.
 */
#include "platform/linux/ssh/libssh_transport.h"

#include "core/async/worker.h"
#include "platform/linux/ssh/identity.h"
#include "platform/linux/ssh/libssh_client.h"
#include "platform/linux/ssh/tcp_connect.h"

namespace ostrel {

Task<Socket> LibsshTransport::openSocket(std::string host, int port, std::chrono::seconds timeout,
                                         CancellationToken cancel) {
  // The worker and the cancel callback each hold this object, so it lasts until both let go. The
  // worker also gets its own copy of the resolver and so never touches the transport.
  auto abort = std::make_shared<ConnectAbort>();
  const CancelRegistration cancelling = cancel.onCancel([abort] { abort->cancel(); });
  Task<int> connecting = runInWorker([host = std::move(host), port, timeout, abort, resolve = options_.resolve] {
    return connectTcp(host, port, timeout, *abort, resolve);
  });
  const int fd = co_await connecting;
  co_return Socket(fd);
}

std::shared_ptr<SshClient> LibsshTransport::createClient(Socket socket, ClientConfig config) {
  return startLibsshClient(std::move(socket), std::move(config), options_.algorithms, turn_, backlog_);
}

std::vector<Identity> LibsshTransport::decodeIdentity(const Secret& keyText,
                                                      const std::optional<Secret>& passphrase) const {
  return decodePrivateKey(keyText, passphrase);
}

}  // namespace ostrel
