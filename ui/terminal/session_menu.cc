/*
 * Builds the header's session menu and runs the dialogs and page changes its entries start.
 * Entries that ask something start coroutines that are suspended while the user answers;
 * quickConnect and closeTab then check that context is still mounted before they look up the
 * session book through its Scope. The entries hold context, and for a new session the book, as
 * plain pointers, so both must live as long as an entry can be activated.
 */
#include "ui/terminal/session_menu.h"

#include <algorithm>

#include "ui/app_bar.h"
#include "ui/common.h"
#include "ui/files/files_page.h"
#include "ui/hosts/host_form.h"
#include "ui/navigator.h"
#include "ui/scope.h"
#include "ui/snippets/snippets_page.h"
#include "ui/terminal/chrome_glyphs.h"
#include "ui/terminal/rebuild_focus.h"
#include "ui/widget_watch.h"

namespace ostrel {

namespace {

// Compares the pointers, so it looks for this very tab; another session on the same host does not
// count.
bool isOpen(SessionBook& book, const std::shared_ptr<SessionTab>& tab) {
  return std::find(book.tabs().begin(), book.tabs().end(), tab) != book.tabs().end();
}

// The navigator page that holds widget.
Gtk::Widget* pageOf(Navigator& navigator, Gtk::Widget& widget) {
  // Only the top page is looked at: a widget on a page further down gives null, and closeTab then
  // pops nothing.
  Gtk::Widget& top = navigator.top();
  return &top == &widget || widget.is_ancestor(top) ? &top : nullptr;
}

Task<void> quickConnect(Gtk::Widget& context) {
  // Made before the wait, so that it can tell afterwards whether context left its window while the
  // dialog was open.
  WidgetWatch watch(context);
  Task<std::optional<Host>> asking = showQuickConnect(context);
  std::optional<Host> host = co_await asking;
  if (!host || !watch.mounted()) co_return;
  if (SessionBook* book = Scope::of(context).book()) book->add(std::move(*host));
}

Task<void> saveServer(Gtk::Widget& context, Host host) {
  // Waits for the form to end but takes nothing from its answer; the session book is not touched
  // here.
  Task<std::optional<Host>> editing = editHost(context, std::move(host), true);
  co_await editing;
}

void openSnippets(Gtk::Widget& context, std::shared_ptr<SessionTab> tab) {
  Navigator* navigator = Navigator::of(context);
  if (!navigator) return;
  auto* snippets = Gtk::manage(new SnippetsPage(std::move(tab)));
  navigator->push(*Gtk::manage(new PushedPage("Insert snippet", *snippets)));
}

}  // namespace

std::string closeTabQuestion(const SessionTab& tab) {
  return tab.host.title() + " \u00b7 " + tab.host.endpoint.authority() + "\n" +
         (tab.host.tmux ? "The remote tmux session can continue on the server." : "The remote shell will close.");
}

Task<void> closeTab(Gtk::Widget& context, std::shared_ptr<SessionTab> tab) {
  WidgetWatch watch(context);
  auto* body = Gtk::manage(new Gtk::Label(closeTabQuestion(*tab)));
  body->set_xalign(0);
  body->set_line_wrap(true);
  body->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  body->set_max_width_chars(46);
  body->get_style_context()->add_class("dialog-body");
  Task<bool> asking = confirm(context, "Close this session?", *body, "Close");
  const bool yes = co_await asking;
  if (!yes || !watch.mounted()) co_return;
  SessionBook* book = Scope::of(context).book();
  // The tab may have been closed in another way while the question was open, so the book is asked
  // again instead of relying on the state before the wait.
  if (!book || !isOpen(*book, tab)) co_return;
  // Found before closing: the close rebuilds the page around context.
  Navigator* navigator = Navigator::of(context);
  book->close(tab);
  // The watch is asked a second time because the close itself can take context out of its window,
  // and pageOf needs a context that is still there.
  if (!book->tabs().empty() || !navigator || !watch.mounted()) co_return;
  if (navigator->canPop() && pageOf(*navigator, context)) navigator->pop();
}

void openFiles(Gtk::Widget& context, std::shared_ptr<SessionTab> tab) {
  if (Navigator* navigator = Navigator::of(context)) navigator->push(*Gtk::manage(new FilesPage(std::move(tab))));
}

// Whether the server is saved and whether the tab is online are read once, here. A later change of
// either shows only in a menu built anew.
SessionMenu::SessionMenu(Gtk::Widget& context, SessionBook& book, Workspace& workspace,
                         std::shared_ptr<SessionTab> tab) {
  get_style_context()->add_class("session-menu");
  set_name(focusName("session-menu"));
  nameByTooltip(*this, kTooltip);
  set_focus_on_click(false);
  set_size_request(32, 40);
  set_valign(Gtk::ALIGN_CENTER);
  if (get_child()) remove();  // the default arrow
  add(*Gtk::make_managed<GlyphIcon>(ChromeGlyph::chevronDown, 18));

  menu_.get_style_context()->add_class("session-menu-list");
  menu_.set_size_request(kMinWidth, -1);
  Gtk::Widget* anchor = &context;
  SessionBook* books = &book;
  addEntry("Quick Connect", true, [anchor] { quickConnect(*anchor); });
  if (!workspace.isSaved(tab->host)) {
    addEntry("Save server", true, [anchor, host = tab->host] { saveServer(*anchor, host); });
  }
  addEntry("Snippets", tab->status == SessionStatus::online, [anchor, tab] { openSnippets(*anchor, tab); });
  // The host is copied when the menu is built, so the new session starts from the host as it was
  // then, even if the tab's own changes later.
  addEntry("New session", true, [books, host = tab->host] { books->add(host); });
  addEntry("Close session", true, [anchor, tab] { closeTab(*anchor, tab); });
  menu_.show_all();
  set_popup(menu_);
  show_all();
}

void SessionMenu::addEntry(const std::string& text, bool enabled, std::function<void()> action) {
  auto* item = Gtk::make_managed<Gtk::MenuItem>(text);
  item->set_size_request(-1, kEntryHeight);
  item->set_sensitive(enabled);
  item->signal_activate().connect(std::move(action));
  menu_.append(*item);
}

// Matches the whole label exactly, so renaming an entry in the constructor makes a lookup by the
// old text return null. "Save server" is also null when the host was already saved.
Gtk::MenuItem* SessionMenu::entry(const std::string& text) {
  for (Gtk::Widget* child : menu_.get_children()) {
    auto* item = dynamic_cast<Gtk::MenuItem*>(child);
    if (item && item->get_label() == text) return item;
  }
  return nullptr;
}

}  // namespace ostrel
