// Reading OpenSSH's ~/.ssh/known_hosts: one key per line,
//   [marker] names keytype base64-key [comment]
// where names are comma-separated patterns ("*", "?", "!", "[host]:port"
// for a port other than 22) or one hashed name "|1|" base64(salt) "|"
// base64(HMAC-SHA1(salt, name)). Keys of "@revoked" lines are remembered so
// they are never trusted; "@cert-authority" lines are not used. Each line
// that names no usable key becomes a note.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/ssh_config/ssh_config.h"

namespace ostrel {

struct KnownHostKey {
  std::string type;         // as the line names it: "ssh-ed25519", "ssh-rsa", ...
  std::string fingerprint;  // "SHA256:" and 43 Base64 characters, as the trusted hosts keep it
};

class KnownHosts {
 public:
  // A file larger than this is not read (a note says so).
  static constexpr std::uintmax_t kMaxBytes = 16u << 20;

  // file names the text in the notes.
  static KnownHosts parse(std::string_view text, const std::string& file);
  // A missing file is an empty list.
  static KnownHosts read(const std::filesystem::path& file);

  // The keys listed for host (lower case, no brackets) at port, in file
  // order, without any a @revoked line lists.
  std::vector<KnownHostKey> keysFor(const std::string& host, int port) const;
  bool revoked(const std::string& fingerprint) const { return revoked_.count(fingerprint) > 0; }
  const std::vector<ImportNote>& notes() const { return notes_; }

 private:
  struct Entry {
    std::vector<std::string> patterns;  // plain names
    std::string salt, hash;             // a hashed name, when hash is not empty
    KnownHostKey key;
  };
  void parseLine(const std::string& line, const std::string& file, int number);

  std::vector<Entry> entries_;
  std::set<std::string> revoked_;
  std::vector<ImportNote> notes_;
};

// "SHA256:" + unpadded Base64 of the SHA-256 of a public key's wire bytes.
std::string sha256Fingerprint(std::string_view keyBlob);

}  // namespace ostrel
