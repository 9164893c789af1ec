// The session menu of the terminal page's header, and the actions it shares
// with the rest of the page: closing a session after asking, and opening the
// session's remote files. An action that waits for the user is anchored to a
// context widget that outlives the menu (the page): it touches nothing
// once that widget has left its window. Main thread only.
#pragma once

#include <gtkmm.h>

#include <memory>
#include <string>

#include "core/async/task.h"
#include "core/sessions/session_book.h"
#include "core/storage/workspace.h"

namespace ostrel {

// The question's body for closing tab: "name · host:port", a line feed, and
// what becomes of the remote shell.
std::string closeTabQuestion(const SessionTab& tab);

// Asks "Close this session?" over context. On yes, while context is still in
// its window and tab still open, closes tab in the session book of context's
// Scope; when no session is left, pops the page holding context if it is the
// navigator's top page.
Task<void> closeTab(Gtk::Widget& context, std::shared_ptr<SessionTab> tab);

// Pushes the remote files page of tab on the navigator above context.
void openFiles(Gtk::Widget& context, std::shared_ptr<SessionTab> tab);

class SessionMenu : public Gtk::MenuButton {
 public:
  static constexpr int kMinWidth = 172;
  static constexpr int kEntryHeight = 48;
  static constexpr const char* kTooltip = "Session actions";

  // context: the page the actions are anchored to.
  SessionMenu(Gtk::Widget& context, SessionBook& book, Workspace& workspace, std::shared_ptr<SessionTab> tab);

  // The entry labelled text, or null when the menu does not offer it.
  Gtk::MenuItem* entry(const std::string& text);
  Gtk::Menu& menu() { return menu_; }

 private:
  void addEntry(const std::string& text, bool enabled, std::function<void()> action);

  Gtk::Menu menu_;
};

}  // namespace ostrel
