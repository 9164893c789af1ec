// Locks and unlocks the test's real GNOME Keyring (started by with-keyring).
#pragma once

namespace ostrel::test {

// Locks the login collection over the Secret Service's Lock method.
void lockKeyring();
// Unlocks it the way a login does: a daemon given the password on stdin.
void unlockKeyring();

}  // namespace ostrel::test
