// Generating and inspecting the user's private keys. Accepted text: one PEM
// block labelled "OPENSSH PRIVATE KEY" (see openssh_key.h), "RSA PRIVATE KEY"
// (PKCS#1) or "EC PRIVATE KEY" (SEC1, curves P-256/384/521), the last two
// optionally under legacy PEM encryption (a DEK-Info header), at most 1 MiB.
// Failures throw KeyFormatError or WrongPassphrase (key_errors.h), both
// std::runtime_error; their messages hold neither key nor passphrase.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "core/models/records.h"
#include "core/secret.h"

namespace ostrel {

// The largest key text read, the limit Documents::importKey also keeps.
inline constexpr std::size_t kMaxKeyTextBytes = std::size_t{1} << 20;

// Key text of a new Ed25519 key; unprotected when the passphrase is absent or empty.
Secret generatePrivateKey(const std::string& comment, const std::optional<Secret>& passphrase);
// Decodes keyText with the passphrase, requires exactly one key, and returns the
// KeyInfo {id, name, "<type> <base64> <name>", encrypted}. Throws (std::runtime_error
// subclasses) when it cannot be decoded, the passphrase is wrong or missing, or the
// text holds zero or several keys. Blocking: run it on a worker.
KeyInfo inspectPrivateKey(std::string id, std::string name, const Secret& keyText,
                          const std::optional<Secret>& passphrase);
// Whether the key text is passphrase protected (cipher not "none"; a DEK-Info header for PEM).
bool isProtectedKey(const Secret& keyText);

}  // namespace ostrel
