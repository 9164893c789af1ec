// Locks, unlocks and restarts the test's real GNOME Keyring (started by
// with-keyring).
#pragma once

#include <string>

namespace ostrel::test {

// Locks the login collection over the Secret Service's Lock method.
void lockKeyring();
// Unlocks it the way a login does: a daemon given the password on stdin.
void unlockKeyring();

enum class KeyringState {
  locked,   // the login collection is there, locked
  missing,  // a new account: no collection, no default alias
};
// Replaces the daemon with one that unlocks nothing and shows its prompts
// through the gcr prompter at the bus name prompter (e.g. gcr's mock
// prompter). unlockKeyring() brings back the usual unlocked login keyring.
void restartKeyring(KeyringState state, const std::string& prompter);

}  // namespace ostrel::test
