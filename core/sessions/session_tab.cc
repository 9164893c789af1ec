/*
 * Builds a tab and ends its current connection while the terminal stays, so SessionBook can
 * connect the same tab again; the destructor shares that teardown.
 */
#include "core/sessions/session_tab.h"

#include "core/models/text_checks.h"

namespace ostrel {

SessionTab::SessionTab(Host host, std::optional<std::string> directory)
    : id(newId()), host(std::move(host)), directory(std::move(directory)) {}

SessionTab::~SessionTab() { disconnect(); }

void SessionTab::disconnect() {
  // Raised before anything closes, so an end signal set off by the closing below no longer
  // matches.
  ++revision;
  terminal.advanceRevision();
  if (attempt) {
    attempt->cancel();
    attempt.reset();
  }
  terminal.onOutput({});
  terminal.onResize({});
  if (session) {
    session->onOutput({});
    session->close();
    session.reset();
  }
  if (client) {
    client->close();
    client.reset();
  }
  // The hop nearest the server last: each carries the one after it.
  for (auto hop = jumps.rbegin(); hop != jumps.rend(); ++hop) (*hop)->close();
  jumps.clear();
  this->hop.reset();
  retryTimer.cancel();
  retryAt.reset();
}

}  // namespace ostrel
