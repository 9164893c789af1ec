#include "core/ssh_config/known_hosts.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/text/base64.h"

namespace ostrel {

namespace {

std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string word; in >> word && out.size() < 8;) out.push_back(word);
  return out;
}

std::vector<std::string> splitCommas(const std::string& text) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (;;) {
    const std::size_t comma = text.find(',', from);
    out.push_back(text.substr(from, comma - from));
    if (comma == std::string::npos) return out;
    from = comma + 1;
  }
}

// The key type written at the start of the wire encoding, or "".
std::string blobType(const std::string& blob) {
  if (blob.size() < 4) return "";
  const std::uint32_t length = (std::uint32_t{static_cast<unsigned char>(blob[0])} << 24) |
                               (std::uint32_t{static_cast<unsigned char>(blob[1])} << 16) |
                               (std::uint32_t{static_cast<unsigned char>(blob[2])} << 8) |
                               std::uint32_t{static_cast<unsigned char>(blob[3])};
  if (length > blob.size() - 4) return "";
  return blob.substr(4, length);
}

std::string hmacSha1(const std::string& key, const std::string& data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
            data.size(), out, &length)) {
    throw std::runtime_error("HMAC-SHA1 of a hashed known_hosts name failed");
  }
  return std::string(reinterpret_cast<const char*>(out), length);
}

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

std::string sha256Fingerprint(std::string_view keyBlob) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(keyBlob.data(), keyBlob.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 of a known_hosts key failed");
  }
  return "SHA256:" +
         base64Encode(std::string_view(reinterpret_cast<const char*>(digest), length), Base64::standard, false);
}

KnownHosts KnownHosts::parse(std::string_view text, const std::string& file) {
  KnownHosts known;
  std::istringstream in{std::string(text)};
  int number = 0;
  for (std::string line; std::getline(in, line);) known.parseLine(line, file, ++number);
  return known;
}

KnownHosts KnownHosts::read(const std::filesystem::path& file) {
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  if (error) return {};
  KnownHosts known;
  std::ifstream in(file, std::ios::binary);
  if (size > kMaxBytes || !in) {
    known.notes_.push_back({file.string(), 0, "", size > kMaxBytes ? "is too large to read" : "could not be read"});
    return known;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return parse(text.str(), file.string());
}

void KnownHosts::parseLine(const std::string& line, const std::string& file, int number) {
  const std::string text = trimmed(line);
  if (text.empty() || text[0] == '#') return;
  const auto note = [&](std::string reason) {
    notes_.push_back({file, number, text.substr(0, ImportNote::kMaxNoteText), std::move(reason)});
  };
  std::vector<std::string> parts = words(text);
  // Other white space (a form feed) survives the trim but splits no word.
  if (parts.empty()) return note("not a known host line");
  std::string marker;
  if (parts[0][0] == '@') {
    marker = parts[0];
    parts.erase(parts.begin());
    if (marker != "@revoked" && marker != "@cert-authority") return note("unknown marker " + marker);
  }
  if (parts.size() < 3) return note("not a known host line");
  if (parts[1].find_first_not_of("0123456789") == std::string::npos) return note("SSH-1 keys are not supported");
  const std::optional<std::string> blob = base64Decode(parts[2]);
  if (!blob || blobType(*blob) != parts[1]) return note("the key is damaged or not of its type");
  KnownHostKey key{parts[1], sha256Fingerprint(*blob)};
  if (marker == "@revoked") {
    revoked_.insert(key.fingerprint);
    return note("revoked key: never trusted");
  }
  if (marker == "@cert-authority") return note("certificate authorities are not imported");

  Entry entry;
  entry.key = std::move(key);
  if (parts[0].rfind("|1|", 0) == 0) {
    const std::string hashed = parts[0].substr(3);
    const std::size_t bar = hashed.find('|');
    const auto salt = bar == std::string::npos ? std::nullopt : base64Decode(hashed.substr(0, bar));
    const auto hash = bar == std::string::npos ? std::nullopt : base64Decode(hashed.substr(bar + 1));
    if (!salt || !hash || hash->size() != 20) return note("a damaged hashed host name");
    entry.salt = *salt;
    entry.hash = *hash;
  } else if (parts[0][0] == '|') {
    return note("an unknown kind of hashed host name");
  } else {
    entry.patterns = splitCommas(parts[0]);
  }
  entries_.push_back(std::move(entry));
}

std::vector<KnownHostKey> KnownHosts::keysFor(const std::string& host, int port) const {
  const std::string name = port == 22 ? host : "[" + host + "]:" + std::to_string(port);
  std::vector<KnownHostKey> keys;
  for (const Entry& entry : entries_) {
    const bool listed =
        entry.hash.empty() ? matchesPatterns(name, entry.patterns) : hmacSha1(entry.salt, name) == entry.hash;
    if (listed && !revoked(entry.key.fingerprint)) keys.push_back(entry.key);
  }
  return keys;
}

}  // namespace ostrel
