// bcrypt-pbkdf, the key derivation of OpenSSH's protected private keys
// (OpenBSD's bcrypt_pbkdf(3)): each 32-byte block is the XOR of `rounds`
// chained bcrypt hashes of SHA-512(password) with SHA-512(salt || counter),
// and the output bytes are spread across the blocks in turn.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string_view>

#include "core/secret.h"

namespace ostrel {

// The first `length` bytes (1 to 1024) derived from password and salt (1 byte
// to 1 MiB) with `rounds` (at least 1). Throws std::invalid_argument outside
// those bounds. Pure computation, thread-safe; slow on purpose (24 rounds for
// a 48-byte key and IV take over a tenth of a second), so run it on a worker.
Secret bcryptPbkdf(std::string_view password, std::string_view salt, unsigned rounds, std::size_t length);

}  // namespace ostrel
