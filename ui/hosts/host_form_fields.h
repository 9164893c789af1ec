// The host form's rules without any widget: the username part of an
// address, the values a form starts with, the identity choices offered and
// the Host that a submit builds. Plain data; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/records.h"

namespace ostrel {

// The environments offered, in order.
const std::vector<std::string>& formEnvironments();

// The text before the last "@" of the address, unless that "@" is the first
// character; nothing when there is none.
std::optional<std::string> addressUsername(std::string_view address);

// The field values a form opens with: from host when editing, else empty.
struct HostFormValues {
  std::string address;
  std::string username;
  std::string port;  // "" for 22
  std::string label;
  std::string group;
  std::string environment = "Unlabeled";
  // The identity: none for the settings' default, "" for no private key, or
  // a stored key's id.
  std::optional<std::string> keyId;
  bool favorite = false;
  bool tmux = false;
  std::optional<std::string> jumpHostId;
  bool useAgent = true;
  bool forwardAgent = false;

  static HostFormValues from(const std::optional<Host>& host);
};

// One entry of the identity drop-down.
struct IdentityChoice {
  std::string text;
  std::optional<std::string> keyId;  // as HostFormValues::keyId
};

// "Settings default", "Password / verification", then the stored keys by
// name; a chosen key that is no longer stored stays offered as "Missing key",
// so saving the form keeps the host's choice instead of changing it.
std::vector<IdentityChoice> identityChoices(const std::vector<KeyInfo>& keys, const std::optional<std::string>& chosen);

// One entry of the jump host drop-down.
struct JumpChoice {
  std::string text;
  std::optional<std::string> hostId;  // none: a direct connection
};

// "None", then the saved hosts by title but the edited one; a chosen host
// that is no longer saved stays offered as "Missing host", as a missing key.
std::vector<JumpChoice> jumpChoices(const std::vector<Host>& hosts, const std::optional<std::string>& editedId,
                                    const std::optional<std::string>& chosen);

// The Host a submit yields: the values' endpoint parsed from the address,
// username and port texts (throws EndpointInputError), label and group
// trimmed, id kept from the edited host or a new one.
Host buildHost(const HostFormValues& values, const std::optional<std::string>& editedId);

}  // namespace ostrel
