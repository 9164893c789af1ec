/*
 * Plans an import without saving it: planSshImport reads the config and known_hosts, turns each
 * configured host into a new Host with a parsed endpoint, and attaches its key file, known key and
 * notes. The other functions serve later steps on that plan: readIdentityFile loads a key file,
 * storedKeyId finds out whether that key is stored already, and jumpHostId ties a ProxyJump value
 * to a host id. Public keys are compared as type and Base64 alone, so comments do not matter.
 */
#include "core/ssh_config/ssh_import.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/keys/private_keys.h"
#include "core/models/text_checks.h"

namespace ostrel {

namespace fs = std::filesystem;

namespace {

// Sets either knownKey or knownKeyNote, or neither when nothing is listed. It looks up by
// endpoint, so the endpoint must be final.
void chooseKnownKey(ImportedHost& imported, const KnownHosts& known) {
  const Endpoint& endpoint = imported.host.endpoint;
  const std::vector<KnownHostKey> keys = known.keysFor(endpoint.host(), endpoint.port());
  if (keys.empty()) return;
  std::vector<KnownHostKey> ed25519;
  std::copy_if(keys.begin(), keys.end(), std::back_inserter(ed25519),
               [](const KnownHostKey& key) { return key.type == "ssh-ed25519"; });
  if (ed25519.empty()) {
    imported.knownKeyNote = "known_hosts has only " + keys.front().type +
                            " keys for it; the server may offer another, so its key is asked about when connecting";
    return;
  }
  // Several lines may list the same key, say one by name and one hashed; equal fingerprints count
  // as one key.
  const bool agree = std::all_of(ed25519.begin(), ed25519.end(), [&](const KnownHostKey& key) {
    return key.fingerprint == ed25519.front().fingerprint;
  });
  if (!agree) {
    imported.knownKeyNote = "known_hosts lists different Ed25519 keys for it";
    return;
  }
  imported.knownKey = ed25519.front();
}

std::string addressOf(const std::string& hostName) {
  // An IPv6 address is bracketed in an address field.
  if (hostName.find(':') != std::string::npos && hostName.front() != '[') return "[" + hostName + "]";
  return hostName;
}

}  // namespace

SshImport planSshImport(const SshHome& home, const std::vector<Host>& saved) {
  SshImport plan;
  SshConfig config = readSshConfig(home.sshDir() / "config", home);
  const KnownHosts known = KnownHosts::read(home.sshDir() / "known_hosts");
  plan.notes = std::move(config.notes);
  for (const ConfigHost& found : config.hosts) {
    const ImportNote where{found.file, found.line, "Host " + found.alias, ""};
    const std::string user = found.user.value_or(home.localUser);
    const std::string port = std::to_string(found.port.value_or(22));
    std::optional<Endpoint> endpoint;
    // A host whose settings make no valid endpoint is left out with a note, and the import goes on
    // with the next one.
    try {
      endpoint = Endpoint::parse(addressOf(found.hostName), user, port);
    } catch (const EndpointInputError& error) {
      ImportNote note = where;
      note.reason = found.alias + ": " + error.what();
      plan.notes.push_back(std::move(note));
      continue;
    }
    ImportedHost imported(
        Host{.id = newId(), .endpoint = *endpoint, .label = found.alias, .group = kImportGroup, .keyId = std::nullopt});
    imported.proxyJump = found.proxyJump;
    // Missing files are noted up to the first one that exists; those after it are not looked at.
    for (const fs::path& file : found.identityFiles) {
      std::error_code error;
      if (fs::is_regular_file(file, error)) {
        imported.identityFile = file;
        break;
      }
      ImportNote note = where;
      note.reason = "the key file " + file.string() + " does not exist";
      plan.notes.push_back(std::move(note));
    }
    imported.alreadySaved = std::any_of(saved.begin(), saved.end(),
                                        [&](const Host& host) { return host.endpoint == imported.host.endpoint; });
    chooseKnownKey(imported, known);
    plan.hosts.push_back(std::move(imported));
  }
  plan.notes.insert(plan.notes.end(), known.notes().begin(), known.notes().end());
  return plan;
}

namespace {

// "<type> <base64>" of a public key line, or "".
std::string keyWords(const std::string& line) {
  std::istringstream in(line);
  std::string type, blob;
  // Fewer than two words give "", which callers treat as no key.
  if (!(in >> type >> blob)) return "";
  return type + " " + blob;
}

}  // namespace

IdentityKeyFile readIdentityFile(const fs::path& file) {
  IdentityKeyFile read;
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("the key file could not be opened");
  char buffer[4096];
  // The last, short read sets the fail state but still delivers bytes, so gcount decides: a
  // 10-byte file is appended in the first round, and the second gets 0 and ends the loop.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    read.text.append(std::string_view(buffer, static_cast<std::size_t>(in.gcount())));
    // Checked after each block, so at most 4096 bytes beyond the limit are held.
    if (read.text.size() > kMaxKeyTextBytes) throw std::runtime_error("the key file is too large");
  }
  if (in.bad()) throw std::runtime_error("the key file could not be read");
  std::ifstream pub(fs::path(file.string() + ".pub"));
  std::string line;
  if (pub && std::getline(pub, line) && !keyWords(line).empty()) {
    read.publicKey = keyWords(line);
  } else if (!isProtectedKey(read.text)) {
    try {
      read.publicKey = keyWords(inspectPrivateKey("", "", read.text, std::nullopt).publicKey);
    } catch (const std::exception&) {
      // The key import says what is wrong with it.
    }
  }
  return read;
}

// publicKey must already be in the two-word form; just the stored side is reduced here.
std::optional<std::string> storedKeyId(const std::vector<KeyInfo>& keys, const std::string& publicKey) {
  for (const KeyInfo& key : keys) {
    if (keyWords(key.publicKey) == publicKey) return key.id;
  }
  return std::nullopt;
}

std::optional<std::string> jumpHostId(const std::string& proxyJump, const std::vector<ImportedHost>& imported,
                                      const std::vector<Host>& saved) {
  // Without a comma rfind gives npos, and adding 1 wraps to 0, so the whole value is the hop.
  std::string hop = proxyJump.substr(proxyJump.rfind(',') + 1);
  if (hop.rfind("ssh://", 0) == 0) hop = hop.substr(6);
  // The alias is compared before the hop is taken apart and with its case kept, so a label
  // containing "@" or ":" can still match.
  for (const ImportedHost& other : imported) {
    if (other.host.label == hop) return other.host.id;
  }
  std::optional<std::string> user;
  // The last "@" splits, so a user name may contain one itself.
  if (const auto at = hop.rfind('@'); at != std::string::npos) {
    user = hop.substr(0, at);
    hop = hop.substr(at + 1);
  }
  // "[address]:port", "host:port"; a bare IPv6 address has no port.
  std::optional<int> port;
  std::string portText;
  if (!hop.empty() && hop.front() == '[') {
    const auto close = hop.find(']');
    if (close == std::string::npos) return std::nullopt;
    // The port is taken before hop is cut: in "[::1]:2222" the bracket closes at 4, the port is
    // "2222" and hop becomes "::1".
    if (hop.compare(close + 1, 1, ":") == 0) portText = hop.substr(close + 2);
    hop = hop.substr(1, close - 1);
  } else if (const auto colon = hop.find(':'); colon != std::string::npos && colon == hop.rfind(':')) {
    portText = hop.substr(colon + 1);
    hop = hop.substr(0, colon);
  }
  if (!portText.empty()) {
    // Five digits at most keep std::stoi from overflowing.
    if (portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    port = std::stoi(portText);
  }
  for (char& c : hop) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  // A user or port the hop leaves out matches any.
  const auto names = [&](const Host& host) {
    return host.endpoint.host() == hop && (!user || host.endpoint.username() == *user) &&
           (!port || host.endpoint.port() == *port);
  };
  // Imported hosts go first, so one of them wins over a saved host with the same address.
  for (const ImportedHost& other : imported) {
    if (names(other.host)) return other.host.id;
  }
  for (const Host& host : saved) {
    if (names(host)) return host.id;
  }
  return std::nullopt;
}

}  // namespace ostrel
