// The "openssh-key-v1" private key container (the bytes inside the
// "OPENSSH PRIVATE KEY" armour), as OpenSSH's PROTOCOL.key describes it:
//   "openssh-key-v1\0", string cipher, string kdf, string kdf options,
//   uint32 N, N x string public key, string private section [, AEAD tag]
// The private section, encrypted unless the cipher is "none", holds two
// equal check integers, then per key its type, private fields and comment,
// then the padding bytes 1, 2, 3 ... to the cipher's block size. With kdf
// "bcrypt" the options are a salt string and a uint32 round count, and
// bcrypt-pbkdf of the passphrase gives the cipher's key followed by its IV.
//
// Read: key types ssh-ed25519, ssh-rsa, ecdsa-sha2-nistp256/384/521; ciphers
// none, aes128/192/256-ctr, aes128/192/256-cbc, aes128/256-gcm@openssh.com and
// chacha20-poly1305@openssh.com. Written: none, or aes256-ctr with bcrypt.
// Every length is checked against the bytes left before it is used.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/secret.h"

namespace ostrel {

// One key of a container, decrypted.
struct OpenSshKey {
  std::string type;        // "ssh-ed25519", "ssh-rsa", "ecdsa-sha2-nistp256", ...
  std::string publicBlob;  // the SSH wire encoding of the public key
  Secret privateFields;    // the type's fields after its name in the private section, wire encoded
  std::string comment;
};

struct OpenSshHead {
  std::string cipher;
  std::string kdf;
};

// A protected container asking for more bcrypt rounds than this is refused
// rather than left to keep a worker busy for minutes (OpenSSH writes 16 to
// 100; 2048 take about ten seconds).
inline constexpr unsigned kMaxBcryptRounds = 2048;

// Cipher and KDF names of a container. Throws KeyFormatError when the bytes
// do not start as one.
OpenSshHead readOpenSshHead(std::string_view container);

// Every key of the container (at least one, at most 64), opened with the
// passphrase when its cipher is not "none". Throws WrongPassphrase when the
// passphrase is absent or the check integers differ or the tag fails after
// decryption, KeyFormatError for anything else it cannot read: bytes after
// the container, an unsupported key type ("Unsupported key type: " and the
// type), private numbers that do not belong to the public key
// (key_pair_check.h). Blocking (the key derivation): run it on a worker.
std::vector<OpenSshKey> readOpenSshKeys(std::string_view container, const std::optional<Secret>& passphrase,
                                        unsigned maxRounds = kMaxBcryptRounds);

// An Ed25519 key from its 32-byte seed, the public half derived by OpenSSL.
OpenSshKey ed25519Key(const Secret& seed, std::string comment);

// The container of keys: cipher and KDF "none" when the passphrase is absent
// or empty, otherwise "aes256-ctr" with "bcrypt", a fresh random 16-byte salt
// and the given rounds. The check integers are one fresh random value.
Secret writeOpenSshKeys(const std::vector<OpenSshKey>& keys, const std::optional<Secret>& passphrase,
                        unsigned rounds = 24);

}  // namespace ostrel
