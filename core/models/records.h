// The stored records and their JSON forms. Host, Snippet and KeyInfo are
// immutable values (replace, never edit); Preferences is edited in place.
// fromJson throws on a value of the wrong JSON type (nlohmann's type_error or
// FormatError) and EndpointInputError on a stored address that does not parse.
// Host's jumpHostId, useAgent and forwardAgent are written only when they
// differ from their defaults, so a host that uses none of them is stored
// exactly as before they existed.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/models/endpoint.h"

namespace ostrel {

using Json = nlohmann::ordered_json;

struct Host {
  std::string id;
  Endpoint endpoint;
  std::string label;
  std::string group;
  std::string environment = "Development";
  bool favorite = false;
  bool tmux = false;
  std::optional<std::string> keyId;
  // The id of another saved host that the connection runs through, or none.
  std::optional<std::string> jumpHostId{};
  // Whether the keys of a running ssh-agent are offered.
  bool useAgent = true;
  // Whether the server may use the local agent through this connection.
  bool forwardAgent = false;

  // The label, or the endpoint's host when the label is empty.
  std::string title() const;
  // A copy with a new id, the label "<title> copy" and favorite off.
  Host duplicate() const;

  static Host fromJson(const Json& map);
  Json json() const;
};

struct Preferences {
  static const std::vector<std::string>& allowedKeys();

  std::int64_t keepalive = 30;
  std::int64_t timeout = 20;
  double fontSize = 20.0;
  bool commandColors = true;
  std::optional<std::string> preferredKey;
  std::vector<std::string> keys = allowedKeys();

  static Preferences fromJson(const Json& map);
  Json json() const;
};

struct Snippet {
  std::string id;
  std::string name;
  std::string command;

  // Placeholder names in order of first appearance, without repeats.
  std::vector<std::string> parameters() const;
  // The command with each placeholder replaced by its shell-quoted value.
  // Throws FormatError.
  std::string render(const std::map<std::string, std::string>& values) const;

  static Snippet fromJson(const Json& map);
  Json json() const;
};

struct KeyInfo {
  std::string id;
  std::string name;
  std::string publicKey;
  bool encrypted = false;

  static KeyInfo fromJson(const Json& map);
  Json json() const;
};

// The one snippet of a new workspace.
Snippet defaultSnippet();

}  // namespace ostrel
