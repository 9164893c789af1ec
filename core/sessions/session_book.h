// SessionBook: the open sessions, as an ordered list of tabs and the
// selected one. Each tab's connection runs identity loading, the connector
// and the remote shell, then wires the shell to the tab's terminal. Every
// change is told to the listeners; views rebuild from the tabs' fields.
// A tab's revision names its current connection: results and end signals of
// an older revision change nothing. A connection lost to the network (not a
// logout, a refused login or a changed host key) comes back by itself after
// reconnectDelay, or at once on retryNow. Main thread only.
#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/lifetime.h"
#include "core/async/task.h"
#include "core/notifier.h"
#include "core/sessions/session_tab.h"
#include "core/ssh/connector.h"

namespace ostrel {

class Workspace;

class SessionBook {
 public:
  SessionBook(Workspace& workspace, std::shared_ptr<ConnectPrompts> prompts, std::shared_ptr<SshTransport> transport);
  SessionBook(const SessionBook&) = delete;
  SessionBook& operator=(const SessionBook&) = delete;
  ~SessionBook();

  const std::vector<std::shared_ptr<SessionTab>>& tabs() const { return tabs_; }
  const std::shared_ptr<SessionTab>& selected() const { return selected_; }

  // Appends a tab for host, selects it and starts connecting it; returns at
  // once, before any network activity.
  std::shared_ptr<SessionTab> add(Host host, std::optional<std::string> directory = std::nullopt);
  // Selects tab when it is in the list.
  void select(const std::shared_ptr<SessionTab>& tab);
  // (Re)connects tab. Never fails: the outcome is recorded in the tab.
  Task<void> connect(std::shared_ptr<SessionTab> tab);
  // Ends and removes tab; the last tab becomes selected if it was.
  void close(const std::shared_ptr<SessionTab>& tab);
  // Gives tabs of the saved host its new settings, unless their address changed.
  void updateProfile(const Host& host);
  // Tabs waiting to reconnect after a lost connection try at once (the
  // machine woke up, the network changed).
  void retryNow();
  // Disconnects every tab and releases the listeners.
  void dispose();

  [[nodiscard]] Subscription listen(std::function<void()> listener) { return changes_.listen(std::move(listener)); }

 private:
  void ended(const std::shared_ptr<SessionTab>& tab, int revision);
  void wire(const std::shared_ptr<SessionTab>& tab);
  void failed(const std::shared_ptr<SessionTab>& tab, std::exception_ptr failure);
  void scheduleRetry(const std::shared_ptr<SessionTab>& tab);
  // One connection of a chain: host's key, the connector, through via.
  Task<std::shared_ptr<SshClient>> connectHop(Host host, std::shared_ptr<ConnectAttempt> attempt,
                                              std::shared_ptr<SshClient> via);

  Workspace& workspace_;
  std::shared_ptr<ConnectPrompts> prompts_;
  Connector connector_;
  std::vector<std::shared_ptr<SessionTab>> tabs_;
  std::shared_ptr<SessionTab> selected_;
  Notifier changes_;
  Lifetime lifetime_;
};

}  // namespace ostrel
