// A libssh client signed in as the test account on a loopback server, for
// tests of what runs over an authenticated connection. Any host key is
// taken: these tests are not about trust.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "core/async/cancellation.h"
#include "platform/linux/ssh/libssh_transport.h"
#include "tests/support/main_loop_helpers.h"
#include "tests/support/ssh_servers.h"

namespace ostrel::test {

inline std::shared_ptr<SshClient> connectTestAccount(int port) {
  LibsshTransport transport;
  auto opening = transport.openSocket("127.0.0.1", port, std::chrono::seconds(10), CancellationToken());
  ClientConfig config;
  config.username = TestAccount::kName;
  config.verifyHostKey = [](std::string, std::string) { return readyTask(true); };
  config.password = [] { return readyTask(std::optional<Secret>(Secret(std::string(TestAccount::kPassword)))); };
  auto client = transport.createClient(await(opening), std::move(config));
  await(client->authenticated());
  return client;
}

}  // namespace ostrel::test
