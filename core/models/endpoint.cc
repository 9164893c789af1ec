/*
 * Turns an address field and the separate username and port fields into one checked target, and
 * derives the texts that show, store and look it up. parse repairs the text, splits off the user
 * at the last "@", matches the rest against one pattern, then settles user and port, throwing at
 * the first problem with the field it belongs to. The order matters: lower-casing needs
 * well-formed UTF-8, and the zone check in validateHost accepts only lower-case letters.
 */
#include "core/models/endpoint.h"

#include <arpa/inet.h>
#include <glib.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/text/base64.h"
#include "core/text/regex.h"
#include "core/text/utf16.h"

namespace ostrel {

namespace {

const std::string kAddressMessage = "Enter a hostname or IP address.";
const std::string kPortMessage = "Enter a port from 1 to 65535.";
const std::string kIpv6Message = "Enter a valid IPv6 address. Use [address]:port for an inline port.";

// Group 1: a bracketed host, group 2: a plain host, group 3: an inline port.
const Regex& addressPattern() {
  static const Regex pattern([] {
    const std::string space(kEcmaSpace);
    return R"(^(?:\[([^\[\])" + space + R"(]+)\]|([^)" + space + R"(@:/\[\]\x00-\x1f]+))(?::([^:]*))?$)";
  }());
  return pattern;
}

std::string lowerCase(std::string_view text) {
  // GLib returns a newly allocated string that must go back through g_free; the std::string result
  // is copied out before the pointer releases it.
  std::unique_ptr<gchar, decltype(&g_free)> lowered(g_utf8_strdown(text.data(), static_cast<gssize>(text.size())),
                                                    &g_free);
  return lowered.get();
}

std::string group(const Match& match, std::size_t index) { return toUtf8(match.group(index)); }

// Inputs are read as the user-interface toolkit would hand them over: text of
// Unicode characters, so stray bytes become U+FFFD before anything else.
std::string wellFormed(std::string_view text) { return toUtf8(toUtf16(text)); }

int parsePort(const std::string& text) {
  static const Regex digits("^[0-9]+$");
  if (!digits.test(toUtf16(text))) throw EndpointInputError(kPortMessage, EndpointField::port);
  long value = 0;
  for (const char c : text) {
    // Stop growing once out of range, so no digit string overflows.
    if (value <= 65535) value = value * 10 + (c - '0');
  }
  // "99999999" stops growing at 99999 and "0" stays 0, so both are refused here.
  if (value < 1 || value > 65535) throw EndpointInputError(kPortMessage, EndpointField::port);
  return static_cast<int>(value);
}

void validateHost(const std::string& host, bool bracketed) {
  if (bracketed) {
    static const Regex zonePattern("^[a-z0-9_.-]+$");
    // inet_pton knows no zone suffix, so "fe80::1%eth0" is checked as "fe80::1" and "eth0"
    // separately. A bare trailing "%" fails, as the zone pattern needs one character.
    const std::size_t percent = host.find('%');
    const std::string address = host.substr(0, percent);
    in6_addr parsed{};
    bool valid = inet_pton(AF_INET6, address.c_str(), &parsed) == 1;
    if (valid && percent != std::string::npos) valid = zonePattern.test(toUtf16(host.substr(percent + 1)));
    if (!valid) throw EndpointInputError(kIpv6Message, EndpointField::address);
    return;
  }
  static const Regex forbidden(R"([\\?#\x7f])");
  static const Regex ipv4(R"(^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$)");
  const std::u16string units = toUtf16(host);
  if (forbidden.test(units)) throw EndpointInputError(kAddressMessage, EndpointField::address);
  if (!ipv4.test(units)) return;
  for (std::size_t from = 0; from <= host.size();) {
    const std::size_t dot = std::min(host.find('.', from), host.size());
    const std::string run = host.substr(from, dot - from);
    if (run.size() > 3 || std::stoi(run) > 255) {
      throw EndpointInputError("Enter a valid IPv4 address.", EndpointField::address);
    }
    from = dot + 1;
  }
}

std::string bracketedHost(const std::string& host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

}  // namespace

Endpoint Endpoint::parse(std::string_view input, std::string_view username, std::string_view port, bool savedProfile) {
  const std::string address = wellFormed(trim(input));

  std::optional<std::string> userPart;
  std::string rest = address;
  // Searching from the right lets a user name contain "@": "a@b@host" gives user "a@b" and host
  // "host".
  if (const std::size_t at = address.rfind('@'); at != std::string::npos) {
    userPart = address.substr(0, at);
    rest = address.substr(at + 1);
  }
  // Two or more colons without brackets mean a bare IPv6 address, so "fe80::1" becomes
  // "[fe80::1]". All of it is then address; an inline port needs brackets in the input.
  if (!rest.starts_with('[') && std::count(rest.begin(), rest.end(), ':') > 1) rest = "[" + rest + "]";

  const std::u16string restUnits = toUtf16(rest);
  const std::optional<Match> match = addressPattern().search(restUnits);
  if (!match) throw EndpointInputError(kAddressMessage, EndpointField::address);
  const bool bracketed = match->matched(1);
  const std::string host = lowerCase(group(*match, bracketed ? 1 : 2));
  if (!savedProfile) validateHost(host, bracketed);

  const std::string fieldUser = wellFormed(trim(username));
  const std::string user = !fieldUser.empty() ? fieldUser : userPart.value_or("");
  if (user.empty()) throw EndpointInputError("Enter your SSH username.", EndpointField::username);
  // "@host" leaves userPart set but empty, so it also conflicts with a filled username field.
  if (userPart && !fieldUser.empty() && *userPart != fieldUser) {
    throw EndpointInputError("The usernames differ. Use the same account or remove it from the address.",
                             EndpointField::username);
  }
  if (!savedProfile) {
    static const Regex userPattern(R"([/:\x00-\x1f\x7f)" + std::string(kEcmaSpace) + "]");
    if (userPattern.test(toUtf16(user))) {
      throw EndpointInputError("Enter a username without spaces, slashes or colons.", EndpointField::username);
    }
  }

  const std::string fieldPort = wellFormed(trim(port));
  // "host:" yields an empty inline port, not an absent one, so parsePort rejects it instead of the
  // default 22 applying.
  const std::optional<std::string> inlinePort =
      match->matched(3) ? std::optional<std::string>(group(*match, 3)) : std::nullopt;
  const int number = parsePort(!fieldPort.empty() ? fieldPort : inlinePort.value_or("22"));
  // Both ports are compared as numbers, so "0022" in the address agrees with "22" in the field. A
  // malformed inline port throws even when the field is valid.
  if (inlinePort && !fieldPort.empty() && parsePort(*inlinePort) != number) {
    throw EndpointInputError("The two port numbers differ.", EndpointField::port);
  }
  return Endpoint(user, host, number);
}

std::string Endpoint::display() const {
  std::string text = username_ + "@" + bracketedHost(host_);
  // Leaving out 22 loses nothing, because parse assumes 22 when no port is given.
  if (port_ != 22) text += ":" + std::to_string(port_);
  return text;
}

std::string Endpoint::authority() const { return bracketedHost(host_) + ":" + std::to_string(port_); }

// The user name is left out, so accounts on the same host and port share one id, such as
// ["example.com",22].
std::string Endpoint::trustId() const { return nlohmann::json::array({host_, port_}).dump(); }

std::string Endpoint::passwordId(std::string_view fingerprint) const {
  // trustId goes in as a string, not a nested array. Changing any part or its order changes the
  // entry name, and passwords saved under the old name would no longer be found.
  const nlohmann::json parts = nlohmann::json::array({username_, trustId(), std::string(fingerprint)});
  // A fingerprint is ASCII; replacing stray bytes keeps a bad one from throwing.
  const std::string text = parts.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return "password." + base64Encode(text, Base64::url, true);
}

}  // namespace ostrel
