// Connector: turns an Endpoint into an authenticated SSH client whose host
// key was verified against the trusted hosts. One attempt = one connect call:
// TCP socket, handshake, host-key check (trust on first use), then keys,
// a saved or typed password and keyboard-interactive answers, all under a
// negotiation watchdog that stops while the user answers a prompt. Identity
// loading (the host's private key, unlocked) comes right before it.
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/cancellation.h"
#include "core/async/lifetime.h"
#include "core/async/task.h"
#include "core/models/records.h"
#include "core/ports/ssh_client.h"
#include "core/ssh/errors.h"
#include "core/ssh/prompts.h"
#include "core/storage/device_vault.h"
#include "core/trust/host_trust.h"

namespace ostrel {

class Workspace;

// The cancellable handle of one attempt, kept by the session tab.
class ConnectAttempt {
 public:
  bool cancelled() const { return cancel_.cancelled(); }
  // Seen by the socket's opening, which gives up its name lookup on it.
  CancellationToken token() const { return cancel_.token(); }
  // Marks the attempt cancelled and closes its clients, if any. Idempotent.
  void cancel() {
    cancel_.cancel();
    if (client) client->close();
    for (const auto& hop : hops) hop->close();
  }
  // The attempt's client, once connect made it.
  std::shared_ptr<SshClient> client;
  // The authenticated jump hosts the attempt runs through, outermost first.
  std::vector<std::shared_ptr<SshClient>> hops;

 private:
  CancellationSource cancel_;
};

// What a host's profile changes in its connection.
struct ConnectOptions {
  bool useAgent = true;
  bool forwardAgent = false;
  // The authenticated jump host to reach the endpoint through; none connects
  // directly.
  std::shared_ptr<SshClient> via;
};

struct VerifiedConnection {
  std::shared_ptr<SshClient> client;  // authenticated; the caller owns it now
  std::string fingerprint;            // the verified host key
};

class Connector {
 public:
  Connector(HostTrust& trust, DeviceVault vault, std::shared_ptr<SshTransport> transport);

  // Fails with ConnectionCancelled, TrustDeclined, HostKeyChanged,
  // TimeoutError("SSH negotiation"), FormatError, SocketError,
  // AuthenticationFailed, SshError or a secure-store error.
  Task<VerifiedConnection> connect(Endpoint endpoint, Preferences preferences, std::shared_ptr<ConnectPrompts> prompts,
                                   std::shared_ptr<ConnectAttempt> attempt, std::vector<Identity> identities,
                                   ConnectOptions options = {});

  // The identities for host: its key, or the preferred key when it names
  // none; empty when neither is set. Fails with IdentityUnavailable (missing
  // or undecodable key, wrong passphrase) or ConnectionCancelled (the
  // passphrase prompt was cancelled).
  Task<std::vector<Identity>> loadIdentities(const Workspace& workspace, const Host& host,
                                             std::shared_ptr<ConnectPrompts> prompts);

 private:
  struct Attempt;
  Task<bool> verifyHostKey(std::weak_ptr<Attempt> weak, std::string algorithm, std::string fingerprint);
  Task<std::optional<Secret>> password(std::weak_ptr<Attempt> weak);
  Task<std::optional<std::vector<Secret>>> challenge(std::weak_ptr<Attempt> weak, ChallengeRequest request);
  Task<std::vector<Identity>> decodeIdentity(Secret keyText, std::optional<Secret> passphrase);

  HostTrust& trust_;
  DeviceVault vault_;
  std::shared_ptr<SshTransport> transport_;
  // A client outlives the connector that made it (its questions may still be
  // queued when the session book goes): every way back into the connector
  // asks this first.
  Lifetime lifetime_;
};

}  // namespace ostrel
