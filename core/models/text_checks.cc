#include "core/models/text_checks.h"

#include <openssl/rand.h>

#include <array>
#include <stdexcept>

#include "core/models/format_error.h"

namespace ostrel {

std::string newId() {
  std::array<unsigned char, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    throw std::runtime_error("The secure random source failed");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  id.reserve(2 * bytes.size());
  for (const unsigned char b : bytes) {
    id += kHex[b >> 4];
    id += kHex[b & 0x0F];
  }
  return id;
}

std::string shellQuote(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

// Scans the UTF-8 bytes: C0 and DEL are single bytes, C1 is C2 80..C2 9F and
// U+2028/U+2029 are E2 80 A8/A9. Those lead bytes never occur inside another
// sequence, so the scan agrees with checking decoded characters, and stray
// bytes (which decode to U+FFFD) never count.
bool hasControl(std::string_view text) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char b = at(i);
    if (b < 0x20 || b == 0x7F) return true;
    if (b == 0xC2 && i + 1 < text.size() && at(i + 1) >= 0x80 && at(i + 1) <= 0x9F) return true;
    if (b == 0xE2 && i + 2 < text.size() && at(i + 1) == 0x80 && (at(i + 2) == 0xA8 || at(i + 2) == 0xA9)) {
      return true;
    }
  }
  return false;
}

std::string safeFilename(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos || hasControl(name)) {
    throw FormatError("Choose one file name without a slash or control characters.");
  }
  return std::string(name);
}

}  // namespace ostrel
