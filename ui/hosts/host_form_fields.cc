#include "ui/hosts/host_form_fields.h"

#include <algorithm>

#include "core/models/text_checks.h"
#include "core/text/utf16.h"

namespace ostrel {

const std::vector<std::string>& formEnvironments() {
  static const std::vector<std::string> environments = {"Development", "Staging", "Production", "Unlabeled"};
  return environments;
}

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
  return values;
}

std::vector<IdentityChoice> identityChoices(const std::vector<KeyInfo>& keys,
                                            const std::optional<std::string>& chosen) {
  std::vector<IdentityChoice> choices = {{"Settings default", std::nullopt}, {"Password / verification", ""}};
  for (const KeyInfo& key : keys) choices.push_back({key.name, key.id});
  const bool offered = std::any_of(choices.begin(), choices.end(),
                                   [&](const IdentityChoice& choice) { return choice.keyId == chosen; });
  if (!offered) choices.push_back({"Missing key", chosen});
  return choices;
}

Host buildHost(const HostFormValues& values, const std::optional<std::string>& editedId) {
  Endpoint endpoint = Endpoint::parse(values.address, values.username, values.port);
  return Host{editedId ? *editedId : newId(),
              std::move(endpoint),
              std::string(trim(values.label)),
              std::string(trim(values.group)),
              values.environment,
              values.favorite,
              values.tmux,
              values.keyId};
}

}  // namespace ostrel
