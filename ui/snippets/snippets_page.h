// The saved snippets: on the home screen (inserting into the selected
// session) and on a terminal's "Insert snippet" page (bound to its tab).
// The page keeps no copy of the list: it rebuilds from the workspace of its
// Scope whenever that notifies a change. Main thread only.
#pragma once

#include <gtkmm.h>

#include <memory>
#include <optional>

#include "core/async/lifetime.h"
#include "core/async/task.h"
#include "core/models/records.h"
#include "core/notifier.h"
#include "core/sessions/session_tab.h"
#include "ui/scope.h"

namespace ostrel {

class SnippetsPage : public Gtk::Box {
 public:
  static constexpr const char* kMenuTooltip = "Snippet actions";
  static constexpr const char* kNoSession = "Open a connected session to insert this snippet.";

  explicit SnippetsPage(std::shared_ptr<SessionTab> tab = nullptr);

 private:
  void rebuild();
  Gtk::Widget& row(const Snippet& snippet);
  Task<void> insert(Snippet snippet);
  Task<void> remove(Snippet snippet);

  std::shared_ptr<SessionTab> tab_;
  ScopeFollower follower_{*this, [this] { rebuild(); }};
  Gtk::ScrolledWindow scroller_;
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 12};
  Gtk::Box list_{Gtk::ORIENTATION_VERTICAL, 12};
  Lifetime lifetime_;
};

// Opens the snippet editor for snippet, or for a new one; completes when the
// editor closes (after the workspace is persisted when saved). A command that
// cannot be rendered is refused with its message and nothing is saved.
Task<void> editSnippet(Gtk::Widget& context, std::optional<Snippet> snippet = std::nullopt);

// Asks for the snippet's parameters (none: no dialog) and pastes the rendered
// command into tab's terminal without running it. True when it was pasted;
// false when cancelled, when context left its window, when the tab went
// offline or reconnected meanwhile ("This shell has disconnected.") or when
// rendering failed (its message).
Task<bool> insertSnippet(Gtk::Widget& context, Snippet snippet, std::shared_ptr<SessionTab> tab);

}  // namespace ostrel
