// MobilePrompts: the connection's questions to the user as dialogs shown
// above whatever page or dialog is open in the root navigator's window:
// password, key passphrase, keyboard-interactive answers and trusting a new
// host key. Holds only the navigator key; each call shows one dialog and
// completes when it closes. Main thread only.
#pragma once

#include <memory>
#include <stdexcept>

#include "core/ssh/prompts.h"
#include "ui/navigator.h"

namespace ostrel {

// No root navigator is mounted (the program is shutting down).
class PromptsUnavailable : public std::runtime_error {
 public:
  PromptsUnavailable() : std::runtime_error("no window to ask the user in") {}
};

class MobilePrompts : public ConnectPrompts {
 public:
  explicit MobilePrompts(std::shared_ptr<NavigatorKey> navigatorKey);

  // "Password for <user>", note: the authority, one obscured "Password" field,
  // "Save password on this device", action "Connect".
  Task<std::optional<PasswordReply>> password(Endpoint endpoint) override;
  // "Unlock private key", note: the key's name, one obscured "Passphrase"
  // field, action "Unlock".
  Task<std::optional<Secret>> passphrase(std::string keyName) override;
  // "Verify <user>", note: the authority and the instruction (when not
  // empty) on separate lines, one optional field per prompt, obscured unless
  // it echoes, action "Continue".
  Task<std::optional<std::vector<Secret>>> challenge(Endpoint endpoint, ChallengeRequest request) override;
  // "Trust this server?" with the authority, the comparison sentence and the
  // selectable fingerprint; true only for "Trust and connect".
  Task<bool> trust(Endpoint endpoint, std::string algorithm, std::string fingerprint) override;

 private:
  // Where the dialogs go: the navigator mounted now. Throws
  // PromptsUnavailable when there is none or it is in no window.
  Gtk::Widget& context() const;

  std::shared_ptr<NavigatorKey> navigatorKey_;
};

}  // namespace ostrel
