// Endpoint: a parsed connection target (user name, lower-case host without
// brackets, port 1..65535). The parser is the only way to make one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/models/enums.h"
#include "core/models/format_error.h"

namespace ostrel {

// A format error that names the input it belongs to.
class EndpointInputError : public FormatError {
 public:
  EndpointInputError(const std::string& message, EndpointField field) : FormatError(message), field_(field) {}
  EndpointField field() const { return field_; }

 private:
  EndpointField field_;
};

class Endpoint {
 public:
  // input: the address field (may hold "user@" and ":port"); username, port:
  // the form's separate fields; savedProfile skips the character checks of
  // host and user name. Throws EndpointInputError.
  static Endpoint parse(std::string_view input, std::string_view username = "", std::string_view port = "",
                        bool savedProfile = false);

  const std::string& username() const { return username_; }
  const std::string& host() const { return host_; }
  int port() const { return port_; }

  // user@host[:port], the host bracketed when it holds ":"; also the stored form.
  std::string display() const;
  // host:port with the port always present.
  std::string authority() const;
  // The JSON text ["host",port]: the key of trusted host keys.
  std::string trustId() const;
  // The secure entry name of a password saved for this account, address and
  // server key: "password." + base64url(JSON [username, trustId, fingerprint]).
  std::string passwordId(std::string_view fingerprint) const;

  bool operator==(const Endpoint&) const = default;

 private:
  Endpoint(std::string username, std::string host, int port)
      : username_(std::move(username)), host_(std::move(host)), port_(port) {}

  std::string username_;
  std::string host_;
  int port_;
};

}  // namespace ostrel
