// SessionTab: one open session. Its id, terminal and controller last for the
// tab's life; the client, shell channel and attempt belong to the current
// connection, which disconnect() ends. revision grows with every disconnect.
#pragma once

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/timer.h"

#include "core/models/enums.h"
#include "core/models/records.h"
#include "core/ports/ssh_client.h"
#include "core/sessions/phone_terminal.h"
#include "core/ssh/connector.h"
#include "terminal/controller.h"

namespace ostrel {

struct SessionTab {
  SessionTab(Host host, std::optional<std::string> directory);
  SessionTab(const SessionTab&) = delete;
  SessionTab& operator=(const SessionTab&) = delete;
  ~SessionTab();

  // Ends the current connection or attempt, and a reconnect that waits for
  // its time; the status stays as it is.
  void disconnect();
  int rows() const { return terminal.model().rows(); }
  int columns() const { return terminal.model().columns(); }

  const std::string id;
  Host host;
  std::optional<std::string> directory;
  PhoneTerminal terminal;
  term::TerminalController controller{terminal.model()};
  SessionStatus status = SessionStatus::connecting;
  std::exception_ptr failure;
  std::optional<ShellKind> shellKind;
  std::shared_ptr<SshClient> client;
  std::shared_ptr<ShellChannel> session;
  std::shared_ptr<ConnectAttempt> attempt;
  // The jump hosts the current connection runs through, outermost first.
  std::vector<std::shared_ptr<SshClient>> jumps;
  // While a jump host is being connected: its address; and the jump host
  // the last attempt failed at, if it failed at one.
  std::optional<Endpoint> hop;
  std::optional<Endpoint> failedHop;
  // After the connection was lost: how many automatic attempts were made
  // since, and when the next one starts (none while one runs).
  int retries = 0;
  std::optional<std::chrono::steady_clock::time_point> retryAt;
  Timer retryTimer;
  double scrollOffset = 0;
  bool followOutput = true;
  std::optional<double> fontSize;
  int revision = 0;
};

}  // namespace ostrel
