#include "core/ssh_config/ssh_import.h"

#include <algorithm>

#include "core/models/text_checks.h"

namespace ostrel {

namespace fs = std::filesystem;

namespace {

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

}  // namespace ostrel
