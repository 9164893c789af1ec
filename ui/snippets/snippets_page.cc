#include "ui/snippets/snippets_page.h"

namespace ostrel {

// Empty until the snippet list exists.
SnippetsPage::SnippetsPage(std::shared_ptr<SessionTab> tab)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), tab_(std::move(tab)) {}

Task<void> editSnippet(Gtk::Widget&, std::optional<Snippet>) { co_return; }

}  // namespace ostrel
