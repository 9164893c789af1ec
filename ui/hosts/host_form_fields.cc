/*
 * Carries a host through the form and back. HostFormValues::from spreads a saved host over plain
 * fields, identityChoices and jumpChoices build the drop-down entries around the current choice,
 * and buildHost turns the edited fields into a Host again. The form values hold no id, so whoever
 * edits a host must hand its id to buildHost separately, or the result counts as a new host.
 */
#include "ui/hosts/host_form_fields.h"

#include <algorithm>

#include "core/models/text_checks.h"
#include "core/text/utf16.h"

namespace ostrel {

const std::vector<std::string>& formEnvironments() {
  static const std::vector<std::string> environments = {"Development", "Staging", "Production", "Unlabeled"};
  return environments;
}

// The split is at the last "@", so "ann@corp@box" gives "ann@corp", while "@box" and "box" give
// nothing.
std::optional<std::string> addressUsername(std::string_view address) {
  const auto at = address.rfind('@');
  if (at == std::string_view::npos || at == 0) return std::nullopt;
  return std::string(address.substr(0, at));
}

HostFormValues HostFormValues::from(const std::optional<Host>& host) {
  HostFormValues values;
  if (!host) return values;
  const Endpoint& endpoint = host->endpoint;
  values.address = endpoint.host();
  values.username = endpoint.username();
  values.port = endpoint.port() == 22 ? "" : std::to_string(endpoint.port());
  values.label = host->label;
  values.group = host->group;
  values.environment = host->environment;
  values.keyId = host->keyId;
  values.favorite = host->favorite;
  values.tmux = host->tmux;
  values.jumpHostId = host->jumpHostId;
  values.useAgent = host->useAgent;
  values.forwardAgent = host->forwardAgent;
  return values;
}

std::vector<IdentityChoice> identityChoices(const std::vector<KeyInfo>& keys,
                                            const std::optional<std::string>& chosen) {
  std::vector<IdentityChoice> choices = {{"Settings default", std::nullopt}, {"Password / verification", ""}};
  for (const KeyInfo& key : keys) choices.push_back({key.name, key.id});
  // An unset choice matches the first entry and an empty id the second, so the fallback is added
  // just for an id that no stored key has.
  const bool offered =
      std::any_of(choices.begin(), choices.end(), [&](const IdentityChoice& choice) { return choice.keyId == chosen; });
  if (!offered) choices.push_back({"Missing key", chosen});
  return choices;
}

std::vector<JumpChoice> jumpChoices(const std::vector<Host>& hosts, const std::optional<std::string>& editedId,
                                    const std::optional<std::string>& chosen) {
  std::vector<JumpChoice> choices;
  for (const Host& host : hosts) {
    // Leaving out the edited host keeps it from becoming its own jump host. With no editedId the
    // comparison holds for every host, so a new host may pick from the full list.
    if (host.id != editedId) choices.push_back({host.title(), host.id});
  }
  std::stable_sort(choices.begin(), choices.end(),
                   [](const JumpChoice& a, const JumpChoice& b) { return a.text < b.text; });
  // Inserted after the sort, so it stays first whatever the titles are. The sort compares bytes:
  // "Zeta" comes before "alpha".
  choices.insert(choices.begin(), {"None", std::nullopt});
  const bool offered =
      std::any_of(choices.begin(), choices.end(), [&](const JumpChoice& choice) { return choice.hostId == chosen; });
  if (!offered) choices.push_back({"Missing host", chosen});
  return choices;
}

Host buildHost(const HostFormValues& values, const std::optional<std::string>& editedId) {
  // Parsed before the id is chosen, so input that throws uses up no new id.
  Endpoint endpoint = Endpoint::parse(values.address, values.username, values.port);
  Host host{editedId ? *editedId : newId(),
            std::move(endpoint),
            std::string(trim(values.label)),
            std::string(trim(values.group)),
            values.environment,
            values.favorite,
            values.tmux,
            values.keyId};
  host.jumpHostId = values.jumpHostId;
  host.useAgent = values.useAgent;
  host.forwardAgent = values.forwardAgent;
  return host;
}

}  // namespace ostrel
