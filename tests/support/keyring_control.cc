#include "tests/support/keyring_control.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace ostrel::test {

namespace {

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// Waits until the daemon that answers shows the wanted state (a replaced
// daemon keeps answering until its successor owns the bus name).
void waitFor(const std::string& check) {
  run("for i in $(seq 200); do " + check + " && exit 0; sleep 0.05; done; exit 1");
}

}  // namespace

void lockKeyring() {
  run("gdbus call --session -d org.freedesktop.secrets -o /org/freedesktop/secrets "
      "-m org.freedesktop.Secret.Service.Lock \"['/org/freedesktop/secrets/collection/login']\" >/dev/null");
}

void unlockKeyring() {
  const char* password = std::getenv("OSTREL_TEST_KEYRING_PASSWORD");
  run(std::string("printf '%s' '") + (password ? password : "pw") +
      "' | gnome-keyring-daemon --replace --unlock --components=secrets >/dev/null 2>&1");
  waitFor(
      "gdbus introspect --session -d org.freedesktop.secrets -o /org/freedesktop/secrets/collection/login -p "
      "2>/dev/null | grep -q 'Locked = false'");
}

void restartKeyring(KeyringState state, const std::string& prompter) {
  // A new account is a data folder without keyrings; the login keyring stays
  // in the usual one for unlockKeyring().
  const std::string data =
      state == KeyringState::missing ? "XDG_DATA_HOME=$(mktemp -d \"$XDG_DATA_HOME/new-account.XXXXXX\") " : "";
  run(data + "GNOME_KEYRING_TEST_PROMPTER='" + prompter +
      "' gnome-keyring-daemon --replace --components=secrets >/dev/null 2>&1 </dev/null");
  const std::string call =
      "gdbus call --session -d org.freedesktop.secrets -o /org/freedesktop/secrets "
      "-m org.freedesktop.Secret.Service.ReadAlias default 2>/dev/null";
  if (state == KeyringState::missing) {
    waitFor(call + " | grep -q \"objectpath '/'\"");
  } else {
    waitFor(
        "gdbus introspect --session -d org.freedesktop.secrets -o /org/freedesktop/secrets/collection/login -p "
        "2>/dev/null | grep -q 'Locked = true'");
  }
}

}  // namespace ostrel::test
