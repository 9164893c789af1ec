// An SshClient whose protocol runs on an I/O thread of its own. That thread
// owns the libssh session and its channels, drives them non-blocking with
// one poll over the socket and a wake-up descriptor, and talks to the main
// thread only through a command queue (in) and posted results (out).
// Questions for the user travel to the main thread and their answers back;
// close() shuts the socket down so even a waiting call ends at once, and the
// session is only ever freed by its own thread.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "core/ports/ssh_client.h"
#include "platform/linux/ssh/backlog_share.h"
#include "platform/linux/ssh/main_turn_budget.h"

namespace ostrel {

// The algorithm lists the client offers, most preferred first. A list that
// libssh refuses fails the connection; it never falls back to its defaults.
struct SshAlgorithms {
  std::string keyExchange =
      "curve25519-sha256,curve25519-sha256@libssh.org,ecdh-sha2-nistp521,ecdh-sha2-nistp384,ecdh-sha2-nistp256,"
      "diffie-hellman-group-exchange-sha256,diffie-hellman-group14-sha256";
  std::string hostKeys =
      "ssh-ed25519,rsa-sha2-512,rsa-sha2-256,ecdsa-sha2-nistp521,ecdsa-sha2-nistp384,ecdsa-sha2-nistp256";
  std::string ciphers =
      "aes256-gcm@openssh.com,aes128-gcm@openssh.com,chacha20-poly1305@openssh.com,aes256-ctr,aes128-ctr";
  std::string macs =
      "hmac-sha2-256-etm@openssh.com,hmac-sha2-512-etm@openssh.com,hmac-sha2-256,hmac-sha2-512,hmac-sha1";
};

// How long one turn of the main loop may spend on connections' results.
inline constexpr std::chrono::milliseconds kOutputTurnBudget{3};

// turn: the budget the client shares with others (a transport's); null
// gives it one of its own. Call on the main thread.
// The output backlog the connections of one transport share.
std::shared_ptr<BacklogShare> makeBacklogShare();

// Clients given no turn budget or backlog share get ones of their own.
std::shared_ptr<SshClient> startLibsshClient(Socket socket, ClientConfig config, SshAlgorithms algorithms = {},
                                             std::shared_ptr<MainTurnBudget> turn = nullptr,
                                             std::shared_ptr<BacklogShare> backlog = nullptr);

}  // namespace ostrel
