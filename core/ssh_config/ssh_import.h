// What an import from the user's OpenSSH files would add: the concrete
// hosts of ~/.ssh/config as new saved hosts in the group "SSH config", each
// with the key file it names and the known_hosts key the trusted hosts
// could take for it, and the notes of every line neither file used.
// Reads files; blocking: run it on a worker. Nothing here writes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/models/records.h"
#include "core/secret.h"
#include "core/ssh_config/known_hosts.h"
#include "core/ssh_config/ssh_config.h"

namespace ostrel {

inline constexpr const char* kImportGroup = "SSH config";

struct ImportedHost {
  explicit ImportedHost(Host host) : host(std::move(host)) {}

  // A new id, the alias as label, the group kImportGroup, no key yet.
  Host host;
  // The ProxyJump value as written ("[user@]host[:port]" hops, commas
  // between them): which saved or imported host it names is for the caller.
  std::optional<std::string> proxyJump;
  // The first IdentityFile that exists.
  std::optional<std::filesystem::path> identityFile;
  // The known_hosts key the trusted hosts could take for the endpoint; set
  // only for an Ed25519 key, the host key type connections try first, so
  // no other key the server holds can be negotiated instead of it.
  std::optional<KnownHostKey> knownKey;
  // Why known_hosts lists keys but none is offered, or "".
  std::string knownKeyNote;
  // A saved host has the same endpoint.
  bool alreadySaved = false;
};

struct SshImport {
  std::vector<ImportedHost> hosts;
  std::vector<ImportNote> notes;  // ~/.ssh/config (and its includes), then known_hosts
};

SshImport planSshImport(const SshHome& home, const std::vector<Host>& saved);

// A key file an imported host names, read for the key import.
struct IdentityKeyFile {
  Secret text;
  // "<type> <base64>" of its public key, from the ".pub" file beside it or,
  // for an unprotected key, from the key itself; nothing when neither tells.
  std::optional<std::string> publicKey;
};
// Throws std::runtime_error when the file cannot be read or is larger than
// kMaxKeyTextBytes. Blocking: run it on a worker.
IdentityKeyFile readIdentityFile(const std::filesystem::path& file);
// The stored key whose public key is publicKey ("<type> <base64>"), if any.
std::optional<std::string> storedKeyId(const std::vector<KeyInfo>& keys, const std::string& publicKey);

// The host the target connects through: the last hop of its ProxyJump
// ("a,b" reaches b through a, and the target through b), named by an
// imported host's alias, or else by the host name (with the hop's user and
// port when it gives them) of an imported or saved host. The id of that
// host, or nothing.
std::optional<std::string> jumpHostId(const std::string& proxyJump, const std::vector<ImportedHost>& imported,
                                      const std::vector<Host>& saved);

}  // namespace ostrel
