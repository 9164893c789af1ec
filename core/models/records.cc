/*
 * Converts the stored records to and from ordered JSON, gives enumerators their text names, and
 * fills in snippet placeholders. Each fromJson first insists on an object, then reads required
 * entries with at() and, in Host and Preferences, optional ones through helpers that supply a
 * fallback. json() writes the same keys back, so a key or default changed on one side must be
 * changed on the other. Snippets share one placeholder pattern, so the names that parameters()
 * lists are the ones render() asks for.
 */
#include "core/models/records.h"

#include <algorithm>
#include <limits>

#include "core/models/text_checks.h"
#include "core/text/regex.h"
#include "core/text/utf16.h"

namespace ostrel {

namespace {

// Needed above all for Preferences: find() on a JSON value that is not an object returns end(), so
// an array would otherwise read as a full set of defaults.
void requireObject(const Json& map, const char* record) {
  if (!map.is_object()) throw FormatError(std::string(record) + " must be a JSON object");
}

// A key that is absent or null reads as none; any other value must have the
// type asked for (nlohmann's get<> throws type_error otherwise).
const Json* present(const Json& map, const char* key) {
  // The pointer refers into map and is valid only while map lives unchanged.
  const auto found = map.find(key);
  return found == map.end() || found->is_null() ? nullptr : &*found;
}

// T is deduced from the fallback, so callers passing a string literal must name std::string
// themselves.
template <class T>
T valueOr(const Json& map, const char* key, T fallback) {
  const Json* value = present(map, key);
  return value ? value->get<T>() : fallback;
}

std::optional<std::string> optionalText(const Json& map, const char* key) {
  const Json* value = present(map, key);
  return value ? std::optional<std::string>(value->get<std::string>()) : std::nullopt;
}

// nlohmann would quietly truncate a float or wrap a large unsigned value.
std::int64_t integerOr(const Json& map, const char* key, std::int64_t fallback) {
  const Json* value = present(map, key);
  if (!value) return fallback;
  // is_number_integer() is also true for unsigned values, hence the extra range test:
  // 9223372036854775807 passes, 9223372036854775808 throws, and so does 30.0, which is a float.
  const bool fits =
      value->is_number_integer() &&
      (!value->is_number_unsigned() ||
       value->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
  if (!fits) throw FormatError("\"" + std::string(key) + "\" must be an integer");
  return value->get<std::int64_t>();
}

Json textOrNull(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

const Regex& placeholder() {
  // Spaces and leading digits do not match: "{{service}}" is a placeholder, while "{{ service }}"
  // and "{{1x}}" stay ordinary command text.
  static const Regex pattern(R"(\{\{([A-Za-z_][A-Za-z0-9_]*)\}\})");
  return pattern;
}

}  // namespace

// Without a default label, compilers can warn when a new enumerator has no case. The final return
// covers only values outside the enumeration and gives an empty view.
std::string_view name(EndpointField value) {
  switch (value) {
    case EndpointField::address: return "address";
    case EndpointField::username: return "username";
    case EndpointField::port: return "port";
  }
  return {};
}

std::string_view name(SessionStatus value) {
  switch (value) {
    case SessionStatus::connecting: return "connecting";
    case SessionStatus::online: return "online";
    case SessionStatus::offline: return "offline";
  }
  return {};
}

std::string_view name(ShellKind value) {
  switch (value) {
    case ShellKind::fresh: return "fresh";
    case ShellKind::newTmux: return "newTmux";
    case ShellKind::attachedTmux: return "attachedTmux";
  }
  return {};
}

std::string_view name(Diagnostic value) {
  switch (value) {
    case Diagnostic::connectionStarted: return "connectionStarted";
    case Diagnostic::connected: return "connected";
    case Diagnostic::connectionFailed: return "connectionFailed";
    case Diagnostic::hostKeyBlocked: return "hostKeyBlocked";
    case Diagnostic::connectionClosed: return "connectionClosed";
    case Diagnostic::transferCompleted: return "transferCompleted";
    case Diagnostic::transferCancelled: return "transferCancelled";
    case Diagnostic::transferFailed: return "transferFailed";
  }
  return {};
}

std::string Host::title() const { return label.empty() ? endpoint.host() : label; }

Host Host::duplicate() const {
  // Going through JSON carries over every stored field, including the key and jump host ids. A
  // field added to Host but not to json() and fromJson would silently fall back to its default in
  // the copy.
  Json copy = json();
  copy["id"] = newId();
  copy["label"] = title() + " copy";
  copy["favorite"] = false;
  return fromJson(copy);
}

Host Host::fromJson(const Json& map) {
  requireObject(map, "Host");
  // id and address are required, and a missing one throws nlohmann's out_of_range. The empty
  // username and port arguments make parse take both from the address text, so a stored address
  // without a user throws.
  return Host{
      .id = map.at("id").get<std::string>(),
      .endpoint = Endpoint::parse(map.at("address").get<std::string>(), "", "", true),
      .label = valueOr<std::string>(map, "label", ""),
      .group = valueOr<std::string>(map, "group", ""),
      .environment = valueOr<std::string>(map, "environment", "Development"),
      .favorite = valueOr(map, "favorite", false),
      .tmux = valueOr(map, "tmux", false),
      .keyId = optionalText(map, "keyId"),
      .jumpHostId = optionalText(map, "jumpHostId"),
      .useAgent = valueOr(map, "useAgent", true),
      .forwardAgent = valueOr(map, "forwardAgent", false),
  };
}

Json Host::json() const {
  Json map = Json::object();
  map["id"] = id;
  map["address"] = endpoint.display();
  map["label"] = label;
  map["group"] = group;
  map["environment"] = environment;
  map["favorite"] = favorite;
  map["keyId"] = textOrNull(keyId);
  map["tmux"] = tmux;
  if (jumpHostId) map["jumpHostId"] = *jumpHostId;
  // An omitted entry comes back as the fallback in fromJson, so this test and that fallback must
  // agree: true is left out here and read as true there.
  if (!useAgent) map["useAgent"] = false;
  if (forwardAgent) map["forwardAgent"] = true;
  return map;
}

const std::vector<std::string>& Preferences::allowedKeys() {
  static const std::vector<std::string> keys = {"Esc", "Tab", "Ctrl", "Alt", "←", "↓", "↑", "→", "/", "|"};
  return keys;
}

Preferences Preferences::fromJson(const Json& map) {
  requireObject(map, "Preferences");
  Preferences preferences;
  preferences.keepalive = integerOr(map, "keepalive", preferences.keepalive);
  preferences.timeout = integerOr(map, "timeout", preferences.timeout);

  if (const Json* fontSize = present(map, "fontSize")) {
    if (!fontSize->is_number()) throw FormatError("\"fontSize\" must be a number");
    const double size = fontSize->get<double>();
    // Documents written before the desktop default was 20 carry the old
    // default 14, which must not pin the new one.
    if (present(map, "desktopFontDefault") || size != 14) preferences.fontSize = size;
  }

  // Only a literal false turns the colours off. A missing entry, null or a value of another type,
  // such as the text "false", counts as true instead of throwing.
  const auto commandColors = map.find("commandColors");
  preferences.commandColors =
      !(commandColors != map.end() && commandColors->is_boolean() && !commandColors->get<bool>());
  preferences.preferredKey = optionalText(map, "preferredKey");

  // A missing or non-array entry keeps the default list, while an empty array gives an empty list.
  // Stored order is kept and unknown or repeated names are dropped: ["Tab","F1","Tab","Esc"]
  // becomes ["Tab","Esc"]. An element that is not a string throws.
  if (const auto keys = map.find("keys"); keys != map.end() && keys->is_array()) {
    const auto& allowed = allowedKeys();
    // The list starts out holding every allowed key; without clearing it, each stored key would be
    // skipped as a repeat.
    preferences.keys.clear();
    for (const Json& element : *keys) {
      const auto key = element.get<std::string>();
      if (std::find(allowed.begin(), allowed.end(), key) != allowed.end() &&
          std::find(preferences.keys.begin(), preferences.keys.end(), key) == preferences.keys.end()) {
        preferences.keys.push_back(key);
      }
    }
  }
  return preferences;
}

Json Preferences::json() const {
  Json map = Json::object();
  map["keepalive"] = keepalive;
  map["timeout"] = timeout;
  map["fontSize"] = fontSize;
  // fromJson looks only at whether this entry is present, not at its number. Without it, a font
  // size of 14 chosen by the user would be read back as 20.
  map["desktopFontDefault"] = 20;
  map["commandColors"] = commandColors;
  map["preferredKey"] = textOrNull(preferredKey);
  map["keys"] = keys;
  return map;
}

std::vector<std::string> Snippet::parameters() const {
  std::vector<std::string> names;
  const std::u16string units = toUtf16(command);
  placeholder().forEach(units, [&](const Match& match) {
    std::string name = toUtf8(match.group(1));
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
  });
  return names;
}

std::string Snippet::render(const std::map<std::string, std::string>& values) const {
  if (hasControl(command) || trim(command).empty()) {
    throw FormatError("A snippet must be one editable command line.");
  }
  const std::u16string units = toUtf16(command);
  std::u16string out;
  // Counts UTF-16 units of the command already handled, the same unit as the match offsets, so
  // conversion to UTF-8 waits until the end.
  std::size_t copied = 0;
  placeholder().forEach(units, [&](const Match& match) {
    const auto value = values.find(toUtf8(match.group(1)));
    // An empty value is accepted and becomes '' in the command; only a missing name or a control
    // character is refused.
    if (value == values.end() || hasControl(value->second)) {
      throw FormatError("Enter a single-line value for every parameter.");
    }
    // For "journalctl -fu {{service}}" the match spans 15 to 26: the first 15 units are copied,
    // then 'nginx' with its quotes. Output goes to a separate string, so a value containing
    // "{{x}}" is not expanded again.
    out.append(units, copied, match.start() - copied);
    out += toUtf16(shellQuote(value->second));
    copied = match.end();
  });
  out.append(units, copied);
  return toUtf8(out);
}

Snippet Snippet::fromJson(const Json& map) {
  requireObject(map, "Snippet");
  // All three entries are required, but the command's content is not checked until render().
  return Snippet{
      .id = map.at("id").get<std::string>(),
      .name = map.at("name").get<std::string>(),
      .command = map.at("command").get<std::string>(),
  };
}

Json Snippet::json() const {
  Json map = Json::object();
  map["id"] = id;
  map["name"] = name;
  map["command"] = command;
  return map;
}

KeyInfo KeyInfo::fromJson(const Json& map) {
  requireObject(map, "KeyInfo");
  // There are no fallbacks here: even encrypted must be stored, as a JSON boolean.
  return KeyInfo{
      .id = map.at("id").get<std::string>(),
      .name = map.at("name").get<std::string>(),
      .publicKey = map.at("publicKey").get<std::string>(),
      .encrypted = map.at("encrypted").get<bool>(),
  };
}

Json KeyInfo::json() const {
  Json map = Json::object();
  map["id"] = id;
  map["name"] = name;
  map["publicKey"] = publicKey;
  map["encrypted"] = encrypted;
  return map;
}

Snippet defaultSnippet() {
  // The id is fixed rather than drawn from newId(), so it is the same on every call.
  return Snippet{.id = "service-logs", .name = "Follow service logs", .command = "journalctl -fu {{service}}"};
}

}  // namespace ostrel
