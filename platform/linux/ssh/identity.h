// The decoded key pair behind an Identity: a libssh key, freed with it.
#pragma once

#include <libssh/libssh.h>

#include "core/ports/ssh_client.h"

namespace ostrel {

struct SshIdentity {
  explicit SshIdentity(ssh_key key) : key(key) {}
  SshIdentity(const SshIdentity&) = delete;
  SshIdentity& operator=(const SshIdentity&) = delete;
  ~SshIdentity() { ssh_key_free(key); }
  ssh_key key;
};

// Decodes a private key text; see SshTransport::decodeIdentity.
std::vector<Identity> decodePrivateKey(const Secret& keyText, const std::optional<Secret>& passphrase);

}  // namespace ostrel
