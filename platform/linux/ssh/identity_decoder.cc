// Private-key decoding for identities. libssh signs with the keys, but it
// is handed no protected OpenSSH container: libssh 0.10 crashes on those
// sealed with aes-gcm or chacha20-poly1305, refuses containers of several
// keys and derives keys with bcrypt itself. Our own reader opens the
// container (every cipher it knows, any number of keys) and libssh gets
// each key alone, unprotected. PKCS#1 and SEC1 keys go to libssh as they
// are, with the passphrase; its prompt callback refuses, so OpenSSL never
// asks on the terminal. Every intermediate text is a Secret.
#include <string_view>

#include "core/keys/key_errors.h"
#include "core/keys/openssh_key.h"
#include "core/keys/pem.h"
#include "core/keys/private_keys.h"
#include "platform/linux/ssh/identity.h"

namespace ostrel {

namespace {

constexpr std::string_view kOpenSshLabel = "OPENSSH PRIVATE KEY";

int refusePrompt(const char*, char*, size_t, int, int, void*) { return -1; }

Identity importKey(const Secret& text, const std::optional<Secret>& passphrase) {
  ssh_key key = nullptr;
  const int rc = ssh_pki_import_privkey_base64(text.c_str(), passphrase ? passphrase->c_str() : nullptr, refusePrompt,
                                               nullptr, &key);
  if (rc != SSH_OK || !key) {
    ssh_key_free(key);
    throw KeyFormatError("libssh cannot decode the key");
  }
  auto identity = std::make_shared<const SshIdentity>(key);
  if (!ssh_key_is_private(key)) throw KeyFormatError("not a private key");
  return identity;
}

}  // namespace

std::vector<Identity> decodePrivateKey(const Secret& keyText, const std::optional<Secret>& passphrase) {
  if (keyText.size() > kMaxKeyTextBytes) throw KeyFormatError("key text over 1 MiB");
  const std::vector<PemBlock> blocks = readPemBlocks(keyText.view());
  const PemBlock& block = blocks.front();
  std::vector<Identity> identities;
  if (block.label == kOpenSshLabel) {
    const Secret container = pemBody(block);
    for (const OpenSshKey& key : readOpenSshKeys(container.view(), passphrase)) {
      const Secret plain = writeOpenSshKeys({key}, std::nullopt);
      identities.push_back(importKey(pemArmour(kOpenSshLabel, plain.view()), std::nullopt));
    }
  } else if (block.label == "RSA PRIVATE KEY" || block.label == "EC PRIVATE KEY") {
    if (block.dekInfo && !passphrase) throw WrongPassphrase();
    try {
      identities.push_back(importKey(block.text, block.dekInfo ? passphrase : std::nullopt));
    } catch (const KeyFormatError&) {
      // Legacy PEM encryption has no check of its own: a wrong passphrase
      // and a damaged body fail alike, as inspection takes them.
      if (block.dekInfo) throw WrongPassphrase();
      throw;
    }
  } else {
    throw KeyFormatError("Unsupported key type: " + block.label);
  }
  return identities;
}

}  // namespace ostrel
