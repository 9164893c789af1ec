// The questions a connection asks the user while it is being made. The
// connector and identity loading call them; the dialogs implement them.
// nullopt (or false for trust) means the user cancelled. A call fails when
// there is nowhere to show a dialog (the program is shutting down).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/async/task.h"
#include "core/models/endpoint.h"
#include "core/secret.h"

namespace ostrel {

struct PasswordReply {
  Secret password;
  bool remember = false;
};

// A keyboard-interactive round as the server sent it.
struct ChallengePrompt {
  std::string text;
  bool echo = false;
};
struct ChallengeRequest {
  std::string name;
  std::string instruction;
  std::vector<ChallengePrompt> prompts;
};

class ConnectPrompts {
 public:
  virtual ~ConnectPrompts() = default;
  virtual Task<std::optional<PasswordReply>> password(Endpoint endpoint) = 0;
  virtual Task<std::optional<Secret>> passphrase(std::string keyName) = 0;
  // One answer per prompt, in prompt order.
  virtual Task<std::optional<std::vector<Secret>>> challenge(Endpoint endpoint, ChallengeRequest request) = 0;
  // True only when the user chose to trust the key.
  virtual Task<bool> trust(Endpoint endpoint, std::string algorithm, std::string fingerprint) = 0;
};

}  // namespace ostrel
