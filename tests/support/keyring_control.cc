#include "tests/support/keyring_control.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace ostrel::test {

namespace {

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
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
  // The replacement owns the bus name once it answers.
  run("for i in $(seq 100); do gdbus introspect --session -d org.freedesktop.secrets "
      "-o /org/freedesktop/secrets/collection/login -p 2>/dev/null | grep -q 'Locked = false' && exit 0; "
      "sleep 0.05; done; exit 1");
}

}  // namespace ostrel::test
