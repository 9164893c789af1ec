// Why a private key could not be read. Both end as one sentence in the key
// manager; they are kept apart for callers and tests that must tell a
// mistyped passphrase from a damaged file. Messages never hold key material
// or the passphrase.
#pragma once

#include <stdexcept>
#include <string>

namespace ostrel {

// The text is not a key we read: not PEM, an unsupported label, type or
// cipher, a length that runs past its data, zero or several keys.
class KeyFormatError : public std::runtime_error {
 public:
  explicit KeyFormatError(const std::string& message) : std::runtime_error(message) {}
};

// The key is protected and the passphrase is missing or does not open it.
class WrongPassphrase : public std::runtime_error {
 public:
  WrongPassphrase() : std::runtime_error("the passphrase is missing or does not open the key") {}
};

}  // namespace ostrel
