#include "core/sessions/session_book.h"

#include <algorithm>

#include "core/async/timer.h"
#include "core/sessions/jump_chain.h"
#include "core/sessions/reconnect_delay.h"
#include "core/ssh/remote_shell.h"
#include "core/storage/workspace.h"
#include "core/text/utf8_carry.h"

namespace ostrel {

SessionBook::SessionBook(Workspace& workspace, std::shared_ptr<ConnectPrompts> prompts,
                         std::shared_ptr<SshTransport> transport)
    : workspace_(workspace),
      prompts_(std::move(prompts)),
      connector_(workspace.trust(), workspace.vault(), std::move(transport)) {}

SessionBook::~SessionBook() { dispose(); }

std::shared_ptr<SessionTab> SessionBook::add(Host host, std::optional<std::string> directory) {
  auto tab = std::make_shared<SessionTab>(std::move(host), std::move(directory));
  tabs_.push_back(tab);
  selected_ = tab;
  changes_.notify();
  connect(tab);
  return tab;
}

void SessionBook::select(const std::shared_ptr<SessionTab>& tab) {
  if (std::find(tabs_.begin(), tabs_.end(), tab) == tabs_.end()) return;
  selected_ = tab;
  changes_.notify();
}

Task<void> SessionBook::connect(std::shared_ptr<SessionTab> tab) {
  const LifetimeWatch book = lifetime_.watch();
  tab->disconnect();
  const int revision = tab->revision;
  auto attempt = std::make_shared<ConnectAttempt>();
  tab->attempt = attempt;
  tab->status = SessionStatus::connecting;
  tab->failure = nullptr;
  tab->failedHop.reset();
  changes_.notify();
  workspace_.log(Diagnostic::connectionStarted);

  std::exception_ptr failure;
  try {
    // Each jump host is a connection of its own: its key, trust check and
    // prompts, then the next hop runs through it.
    const std::vector<Host> chain = jumpChain(workspace_.hosts, tab->host);
    std::shared_ptr<SshClient> via;
    for (const Host& jump : chain) {
      tab->hop = jump.endpoint;
      changes_.notify();
      Task<std::shared_ptr<SshClient>> hopping = connectHop(jump, attempt, via);
      via = co_await hopping;
      if (!book.alive() || attempt->cancelled()) throw ConnectionCancelled();
      attempt->hops.push_back(via);
      tab->jumps.push_back(via);
    }
    if (tab->hop) {
      tab->hop.reset();
      changes_.notify();
    }
    const Host target = tab->host;
    Task<std::shared_ptr<SshClient>> reaching = connectHop(target, attempt, via);
    std::shared_ptr<SshClient> client = co_await reaching;
    if (!book.alive() || attempt->cancelled()) throw ConnectionCancelled();
    tab->client = client;

    const auto limit = std::chrono::seconds(workspace_.settings.timeout);
    Task<RemoteShell> opening =
        withTimeout(openShell(client, tab->columns(), tab->directory, tab->rows(), tab->id, tab->host.tmux),
                    std::chrono::duration_cast<std::chrono::milliseconds>(limit), "Opening the shell");
    RemoteShell shell = co_await opening;
    if (!book.alive() || attempt->cancelled()) {
      shell.session->close();
      throw ConnectionCancelled();
    }
    tab->session = shell.session;
    tab->shellKind = shell.kind;
    if (revision >= 2) {
      // A reconnect starts from a clean screen, before the new shell speaks.
      tab->terminal.resetHighlighting();
      tab->terminal.write(
          "\x1b"
          "c");
    }
    wire(tab);
    tab->retries = 0;
    tab->status = SessionStatus::online;
    workspace_.log(Diagnostic::connected);
    changes_.notify();

    Task<std::optional<int>> completion = shell.session->completed();
    const std::weak_ptr<SessionTab> weak = tab;
    completion.whenReady([this, book, weak, revision] {
      auto ended = weak.lock();
      if (book.alive() && ended) this->ended(ended, revision);
    });
  } catch (...) {
    failure = std::current_exception();
  }
  // A superseded or abandoned attempt leaves no trace.
  if (!failure || !book.alive() || tab->revision != revision) co_return;
  // The hop it failed at is told beside the failure (disconnect forgets hop).
  tab->failedHop = tab->hop;
  failed(tab, failure);
}

Task<std::shared_ptr<SshClient>> SessionBook::connectHop(Host host, std::shared_ptr<ConnectAttempt> attempt,
                                                         std::shared_ptr<SshClient> via) {
  const LifetimeWatch book = lifetime_.watch();
  Task<std::vector<Identity>> loading = connector_.loadIdentities(workspace_, host, prompts_);
  std::vector<Identity> identities = co_await loading;
  if (!book.alive() || attempt->cancelled()) throw ConnectionCancelled();
  Task<VerifiedConnection> connecting =
      connector_.connect(host.endpoint, workspace_.settings, prompts_, attempt, std::move(identities),
                         ConnectOptions{host.useAgent, host.forwardAgent, std::move(via)});
  VerifiedConnection connection = co_await connecting;
  co_return connection.client;
}

namespace {

// The network or the machine went away, not the server's or the user's
// decision: worth trying again by itself.
bool lostTransport(const std::exception_ptr& failure) {
  if (!failure) return false;
  try {
    std::rethrow_exception(failure);
  } catch (const SocketError&) {
    return true;
  } catch (const TimeoutError&) {
    return true;
  } catch (...) {
    // Anything else was decided by the server or the user.
  }
  return false;
}

}  // namespace

void SessionBook::failed(const std::shared_ptr<SessionTab>& tab, std::exception_ptr failure) {
  tab->disconnect();
  tab->status = SessionStatus::offline;
  tab->failure = failure;
  bool keyChanged = false;
  try {
    std::rethrow_exception(failure);
  } catch (const HostKeyChanged&) {
    keyChanged = true;
  } catch (...) {
    // Any other failure leaves the host key as it was.
  }
  // Only a tab that was already coming back goes on trying; a changed host
  // key, a refused login or a declined trust question stops it.
  if (tab->retries > 0 && lostTransport(failure)) {
    scheduleRetry(tab);
  } else {
    tab->retries = 0;
  }
  workspace_.log(keyChanged ? Diagnostic::hostKeyBlocked : Diagnostic::connectionFailed);
  changes_.notify();
}

void SessionBook::scheduleRetry(const std::shared_ptr<SessionTab>& tab) {
  const auto wait = reconnectDelay(++tab->retries);
  tab->retryAt = std::chrono::steady_clock::now() + wait;
  const LifetimeWatch book = lifetime_.watch();
  tab->retryTimer = Timer(wait, [this, book, weak = std::weak_ptr<SessionTab>(tab)] {
    auto waiting = weak.lock();
    if (book.alive() && waiting) connect(waiting);
  });
}

void SessionBook::retryNow() {
  for (const auto& tab : std::vector(tabs_)) {
    if (tab->retryAt) connect(tab);
  }
}

void SessionBook::wire(const std::shared_ptr<SessionTab>& tab) {
  const std::shared_ptr<ShellChannel> session = tab->session;
  tab->terminal.onResize([session](const term::TerminalSize& size) {
    session->resize(PtySize{size.columns, size.rows, size.pixelWidth, size.pixelHeight});
  });
  tab->terminal.onOutput([session](std::string_view text) { writeShell(*session, text); });
  session->resize(PtySize{tab->columns(), tab->rows(), 0, 0});

  // Each stream keeps its own split characters whole.
  const std::weak_ptr<SessionTab> weak = tab;
  session->onOutput(
      [weak, carries = std::make_shared<std::pair<Utf8Carry, Utf8Carry>>()](std::string_view bytes, bool stderr) {
        auto target = weak.lock();
        if (!target) return;
        Utf8Carry& carry = stderr ? carries->second : carries->first;
        target->terminal.write(carry.take(bytes));
      });
}

namespace {

// The reason to show when the connection itself was lost (the server stopped
// answering, the socket broke, here or at a jump host): a logout or a closed
// channel is none.
std::exception_ptr lostConnection(const std::shared_ptr<SshClient>& client) {
  if (!client) return nullptr;
  const Task<void> ended = client->transportEnded();
  if (!ended.ready() || !ended.failed()) return nullptr;
  try {
    std::rethrow_exception(ended.error());
  } catch (const SocketError&) {
    return ended.error();
  } catch (...) {
    // Anything else was no lost connection.
  }
  return nullptr;
}

std::exception_ptr lostConnection(const SessionTab& tab) {
  for (const auto& jump : tab.jumps) {
    if (auto lost = lostConnection(jump)) return lost;
  }
  return lostConnection(tab.client);
}

}  // namespace

void SessionBook::ended(const std::shared_ptr<SessionTab>& tab, int revision) {
  if (tab->revision != revision) return;
  // The transport's end comes before the channel's: both are known here.
  std::exception_ptr lost = lostConnection(*tab);
  tab->disconnect();
  tab->status = SessionStatus::offline;
  tab->failure = lost;
  // Before the log line: the log's listeners may already look at the tab.
  if (lost) scheduleRetry(tab);
  workspace_.log(Diagnostic::connectionClosed);
  changes_.notify();
}

void SessionBook::close(const std::shared_ptr<SessionTab>& tab) {
  tab->disconnect();
  std::erase(tabs_, tab);
  if (selected_ == tab) selected_ = tabs_.empty() ? nullptr : tabs_.back();
  changes_.notify();
}

void SessionBook::updateProfile(const Host& host) {
  for (auto& tab : tabs_) {
    // A tab whose address changed still runs to the old one: it keeps its host.
    if (tab->host.id == host.id && tab->host.endpoint.display() == host.endpoint.display()) tab->host = host;
  }
  changes_.notify();
}

void SessionBook::dispose() {
  for (auto& tab : tabs_) tab->disconnect();
  changes_ = Notifier();
}

}  // namespace ostrel
