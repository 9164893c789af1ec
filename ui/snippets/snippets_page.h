// The saved snippets: on the home screen (inserting into the selected
// session) and on a terminal's "Insert snippet" page (bound to its tab).
#pragma once

#include <gtkmm.h>

#include <memory>
#include <optional>

#include "core/async/task.h"
#include "core/models/records.h"
#include "core/sessions/session_tab.h"

namespace ostrel {

class SnippetsPage : public Gtk::Box {
 public:
  explicit SnippetsPage(std::shared_ptr<SessionTab> tab = nullptr);

 private:
  std::shared_ptr<SessionTab> tab_;
};

// Opens the snippet editor for snippet, or for a new one; completes when the
// editor closes (after the workspace is persisted when saved).
Task<void> editSnippet(Gtk::Widget& context, std::optional<Snippet> snippet = std::nullopt);

}  // namespace ostrel
