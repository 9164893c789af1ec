/*
 * Shows the saved snippets and lets the user edit, delete or insert them into a shell. The page
 * works in two ways: bound to one session tab, or without a tab, when it inserts into the tab
 * selected in the session book. Inserting asks for the snippet's parameters, renders the command
 * and pastes it into the terminal; the page then opens that tab or closes itself. Edits and
 * deletions change the workspace's list in memory and then persist it. Dialogs suspend these
 * coroutines, so the state they depend on is checked again after each wait.
 */
#include "ui/snippets/snippets_page.h"

#include <algorithm>
#include <map>
#include <string>

#include "core/models/format_error.h"
#include "core/models/text_checks.h"
#include "core/sessions/session_book.h"
#include "core/storage/workspace.h"
#include "core/text/utf16.h"
#include "ui/common.h"
#include "ui/home/home.h"
#include "ui/home/hosts_page.h"
#include "ui/modal_dialog.h"
#include "ui/navigator.h"
#include "ui/scope.h"
#include "ui/widget_watch.h"

namespace ostrel {

namespace {

constexpr const char* kEditorNote = "Use {{name}} for a shell argument. Ostrel quotes each value when you insert it.";
constexpr const char* kDisconnected = "This shell has disconnected.";

// The code mark (angle brackets and a slash) the theme has no icon for, in
// the text colour of its row.
class CodeGlyph : public Gtk::DrawingArea {
 public:
  CodeGlyph() {
    set_size_request(24, 24);
    set_valign(Gtk::ALIGN_CENTER);
  }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    // Read on each draw, so the glyph follows the theme and the widget's present state.
    const Gdk::RGBA color = get_style_context()->get_color(get_state_flags());
    cr->set_source_rgba(color.get_red(), color.get_green(), color.get_blue(), color.get_alpha());
    cr->set_line_width(2);
    cr->set_line_cap(Cairo::LINE_CAP_ROUND);
    cr->set_line_join(Cairo::LINE_JOIN_ROUND);
    // Coordinates are in the requested 24 by 24 square. The brackets mirror each other about x =
    // 12 (3 and 21, 8 and 16), and the slash crosses that middle from 13.5 down to 10.5.
    cr->move_to(8, 7), cr->line_to(3, 12), cr->line_to(8, 17);
    cr->move_to(16, 7), cr->line_to(21, 12), cr->line_to(16, 17);
    cr->move_to(13.5, 5), cr->line_to(10.5, 19);
    cr->stroke();
    return true;
  }
};

Gtk::Label& wrappedLabel(const std::string& text) {
  auto* label = Gtk::manage(new Gtk::Label(text));
  label->set_xalign(0);
  label->set_line_wrap(true);
  label->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  return *label;
}

// Callers may drop the returned task, so a failed write has to be caught and reported here. The
// context may be gone when the write ends, hence the watch taken before the wait.
Task<void> reportUnsaved(Gtk::Widget& context, Task<void> write) {
  WidgetWatch watch(context);
  try {
    co_await write;
  } catch (const std::exception&) {
    if (watch.mounted()) message(context, kChangeNotSaved);
  }
}

}  // namespace

// A null tab means the page is not tied to a shell. Only a page with a tab gets its own "New
// snippet" button.
SnippetsPage::SnippetsPage(std::shared_ptr<SessionTab> tab)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), tab_(std::move(tab)) {
  get_style_context()->add_class("snippets-page");
  scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroller_.get_style_context()->add_class("home-page");
  column_.get_style_context()->add_class("home-content");
  column_.pack_start(list_, Gtk::PACK_SHRINK);
  if (tab_) {
    auto* add = Gtk::manage(new Gtk::Button("New snippet"));
    add->set_image_from_icon_name("list-add-symbolic", Gtk::ICON_SIZE_BUTTON);
    add->set_always_show_image(true);
    add->set_halign(Gtk::ALIGN_START);
    add->signal_clicked().connect([this] { (void)editSnippet(*this); });
    column_.pack_start(*add, Gtk::PACK_SHRINK);
  }
  scroller_.add(column_);
  pack_start(scroller_, Gtk::PACK_EXPAND_WIDGET);
  show_all();
}

void SnippetsPage::rebuild() {
  if (!follower_.scope()) return;
  // Deleting a child also takes it out of the box; get_children() returned a separate vector, so
  // the loop is not disturbed.
  for (Gtk::Widget* child : list_.get_children()) delete child;
  const auto& snippets = follower_.scope()->workspace().snippets;
  if (snippets.empty()) {
    list_.pack_start(
        emptyPanel("text-x-generic-symbolic", "No saved snippets", "Save a command to use it in any open shell."),
        Gtk::PACK_SHRINK);
  }
  for (const Snippet& snippet : snippets) list_.pack_start(row(snippet), Gtk::PACK_SHRINK);
  list_.show_all();
}

Gtk::Widget& SnippetsPage::row(const Snippet& snippet) {
  auto* button = Gtk::manage(new Gtk::Button());
  button->get_style_context()->add_class("card-button");
  button->get_accessible()->set_name(snippet.name + ", " + snippet.command);
  // The handlers below hold copies of the snippet, since the workspace's vector can be changed
  // while this row still stands and a reference into it would dangle.
  button->signal_clicked().connect([this, snippet] { (void)insert(snippet); });
  auto* name = &wrappedLabel(snippet.name);
  name->get_style_context()->add_class("host-title");
  auto* command = &wrappedLabel(snippet.command);
  command->get_style_context()->add_class("monospace");
  command->get_style_context()->add_class("host-address");
  auto* texts = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
  texts->set_valign(Gtk::ALIGN_CENTER);
  texts->pack_start(*name, Gtk::PACK_SHRINK);
  texts->pack_start(*command, Gtk::PACK_SHRINK);
  auto* body = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 14));
  body->pack_start(*Gtk::manage(new CodeGlyph()), Gtk::PACK_SHRINK);
  body->pack_start(*texts, Gtk::PACK_EXPAND_WIDGET);
  button->add(*body);

  auto* menu = Gtk::manage(new Gtk::Menu());
  auto* edit = Gtk::manage(new Gtk::MenuItem("Edit"));
  edit->signal_activate().connect([this, snippet] { (void)editSnippet(*this, snippet); });
  auto* remove = Gtk::manage(new Gtk::MenuItem("Delete"));
  // The this-> is needed: the local menu item named remove hides the method.
  remove->signal_activate().connect([this, snippet] { (void)this->remove(snippet); });
  menu->append(*edit);
  menu->append(*remove);
  menu->show_all();
  auto* menuButton = Gtk::manage(new Gtk::MenuButton());
  menuButton->set_relief(Gtk::RELIEF_NONE);
  menuButton->get_style_context()->add_class("tile-menu");
  menuButton->set_image_from_icon_name("view-more-symbolic", Gtk::ICON_SIZE_BUTTON);
  nameByTooltip(*menuButton, kMenuTooltip);
  menuButton->set_popup(*menu);
  menuButton->set_valign(Gtk::ALIGN_CENTER);
  menuButton->set_margin_end(6);

  // The menu button stands beside the card button and not inside it, so opening the menu does not
  // also insert the snippet.
  auto* line = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0));
  line->get_style_context()->add_class("host-tile");
  line->pack_start(*button, Gtk::PACK_EXPAND_WIDGET);
  line->pack_start(*menuButton, Gtk::PACK_SHRINK);
  return *Gtk::manage(new Panel(*line));
}

// Finds the shell, lets insertSnippet() do the work and then brings the user to the terminal. The
// shared pointer keeps the tab object alive while the parameter dialog is open, even if the tab is
// closed meanwhile.
Task<void> SnippetsPage::insert(Snippet snippet) {
  const LifetimeWatch watch = lifetime_.watch();
  if (!follower_.scope()) co_return;
  std::shared_ptr<SessionTab> target = tab_;
  // A bound tab wins over the selection. The book may be absent and nothing may be selected; both
  // leave target null and end in the message below.
  if (!target && follower_.scope()->book()) target = follower_.scope()->book()->selected();
  if (!target || target->status != SessionStatus::online) {
    message(*this, kNoSession);
    co_return;
  }
  Task<bool> inserting = insertSnippet(*this, std::move(snippet), target);
  const bool inserted = co_await inserting;
  // A cancelled or refused insertion leaves the page as it is, so the user can try again.
  if (!inserted || !watch.alive() || !inWindow(*this)) co_return;
  Navigator* navigator = Navigator::of(*this);
  // Without a bound tab the terminal is not in view yet, so it is opened. With one, the page is
  // popped, but only while it lies inside the navigator's top page; otherwise the pop would close
  // some other page.
  if (!tab_) {
    openTab(*this, target);
  } else if (navigator && navigator->canPop() && is_ancestor(navigator->top())) {
    navigator->pop();
  }
}

Task<void> SnippetsPage::remove(Snippet snippet) {
  const LifetimeWatch watch = lifetime_.watch();
  if (!inWindow(*this)) co_return;
  Gtk::Label& content = wrappedLabel(snippet.name);
  content.get_style_context()->add_class("dialog-body");
  Task<bool> asking = confirm(*this, "Delete snippet?", content, "Delete");
  const bool confirmed = co_await asking;
  if (!confirmed || !watch.alive() || !follower_.scope()) co_return;
  // Fetched after the dialog, because the scope is checked only once the answer is in.
  Workspace& workspace = follower_.scope()->workspace();
  // Matched by id and not by content: the copy may be older than the stored snippet, and if that
  // has already gone nothing is erased.
  std::erase_if(workspace.snippets, [&](const Snippet& s) { return s.id == snippet.id; });
  (void)reportUnsaved(*this, workspace.persist());
}

// Serves both cases: without a snippet it creates one under a new id, with one it keeps the id so
// that the saved version replaces the old. A cancelled dialog changes nothing.
Task<void> editSnippet(Gtk::Widget& context, std::optional<Snippet> snippet) {
  WidgetWatch watch(context);
  std::vector<FieldSpec> specs = {
      {.label = "Name", .initial = snippet ? snippet->name : ""},
      {.label = "Command", .initial = snippet ? snippet->command : "", .hint = "journalctl -fu {{service}}"},
  };
  Task<std::optional<Answers>> asking =
      fields(context, snippet ? "Edit snippet" : "New snippet", std::move(specs), "Save", kEditorNote);
  const std::optional<Answers> answers = co_await asking;
  if (!answers || !watch.mounted()) co_return;
  // Answers come in the order of the specs: 0 is the name, 1 the command. Only the name is
  // trimmed; the command is kept exactly as typed.
  const Snippet edited{
      .id = snippet ? snippet->id : newId(),
      .name = std::string(trim(answers->text(0))),
      .command = answers->text(1),
  };
  std::map<std::string, std::string> preview;
  for (const std::string& name : edited.parameters()) preview[name] = "preview";
  try {
    (void)edited.render(preview);
  } catch (const FormatError& error) {
    message(context, error.message());
    co_return;
  }
  Workspace& workspace = Scope::of(context).workspace();
  // Replacing is erasing and appending, so an edited snippet moves to the end: editing a in a, b,
  // c gives b, c, a. A new id matches nothing and is just appended.
  std::erase_if(workspace.snippets, [&](const Snippet& s) { return s.id == edited.id; });
  workspace.snippets.push_back(edited);
  Task<void> saving = reportUnsaved(context, workspace.persist());
  co_await saving;
}

// Returns true only once the command has been pasted; cancelling, a lost shell and a command that
// can't be rendered all give false. The tab must not be null, as it is read at once.
Task<bool> insertSnippet(Gtk::Widget& context, Snippet snippet, std::shared_ptr<SessionTab> tab) {
  WidgetWatch watch(context);
  // Noted before the dialog to tell later whether the tab still has the same shell. If it was 3
  // here and is 4 afterwards, the paste is refused even though the tab is online, as the values
  // were meant for the earlier one.
  const int revision = tab->revision;
  const std::vector<std::string> parameters = snippet.parameters();
  std::map<std::string, std::string> values;
  // A snippet without parameters skips the dialog and goes straight to the checks below with an
  // empty map.
  if (!parameters.empty()) {
    std::vector<FieldSpec> specs;
    for (const std::string& name : parameters) specs.push_back({.label = name});
    const std::string note = "Insert into " + tab->host.endpoint.display() + ". Press Enter in the terminal to run it.";
    Task<std::optional<Answers>> asking = fields(context, snippet.name, std::move(specs), "Insert", note);
    const std::optional<Answers> answers = co_await asking;
    if (!answers) co_return false;
    // The fields were made in the order of parameters, so the same index pairs each name with its
    // answer.
    for (std::size_t i = 0; i < parameters.size(); ++i) values[parameters[i]] = answers->text(i);
  }
  if (!watch.mounted()) co_return false;
  if (tab->status != SessionStatus::online || tab->revision != revision) {
    message(context, kDisconnected);
    co_return false;
  }
  std::string command;
  try {
    command = snippet.render(values);
  } catch (const FormatError& error) {
    message(context, error.message());
    co_return false;
  }
  // Nothing is appended to the command here, so it waits at the prompt for the Enter that the
  // dialog's note speaks of.
  tab->terminal.paste(std::move(command));
  co_return true;
}

}  // namespace ostrel
