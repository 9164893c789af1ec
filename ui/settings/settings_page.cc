/*
 * Shows the connection settings and the links to the other settings pages, and writes changes back
 * to the workspace. Data runs two ways: sync copies the workspace's settings and keys into the
 * widgets, while chooseKey and editNumber store what the user picked and end in persistFrom. The
 * syncing_ flag keeps the two apart, since filling the drop-down raises the same signal as a
 * choice by the user. Without a scope there is no workspace to reach, so all three return at once.
 */
#include "ui/settings/settings_page.h"

#include <algorithm>
#include <cctype>

#include "core/storage/workspace.h"
#include "core/text/utf16.h"
#include "ui/common.h"
#include "ui/connection_guide.h"
#include "ui/modal_dialog.h"
#include "ui/scope.h"
#include "ui/settings/about_page.h"
#include "ui/settings/key_manager_page.h"
#include "ui/settings/settings_rows.h"
#include "ui/settings/terminal_preferences.h"
#include "ui/settings/trusted_hosts_page.h"

namespace ostrel {

namespace {

// Both bounds are inclusive and in seconds. The hint, the refusal and the parser read the same two
// numbers, so an edit here changes all of them.
const NumberSetting kKeepalive{"Keepalive interval", 0, 600};
const NumberSetting kTimeout{"Connection timeout", 3, 180};

std::string secondsText(std::int64_t seconds) { return std::to_string(seconds) + " s"; }

void openKeyManager(Gtk::Widget& context) {
  Scope& scope = Scope::of(context);
  (void)pushPage(context, KeyManager::kTitle, *Gtk::manage(new KeyManager(scope.workspace(), scope.filePicker())));
}
void openTrustedHosts(Gtk::Widget& context) {
  (void)pushPage(context, TrustedHosts::kTitle, *Gtk::manage(new TrustedHosts(Scope::of(context).workspace().trust())));
}

// The diagnostic log as it grows, newest first.
class DiagnosticsView : public Gtk::Box {
 public:
  DiagnosticsView() {
    text_.set_xalign(0);
    text_.set_yalign(0);
    text_.set_line_wrap(true);
    text_.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    text_.set_selectable(true);
    text_.get_style_context()->add_class("monospace");
    pack_start(text_, Gtk::PACK_EXPAND_WIDGET);
  }

 private:
  // Rebuilds the whole text on each call, in the order diagnostics() yields, with a blank line
  // between entries: "a" and "b" become "a", an empty line, "b".
  void sync() {
    if (!follower_.scope()) return;
    std::string joined;
    for (const std::string& line : follower_.scope()->workspace().diagnostics()) {
      if (!joined.empty()) joined += "\n\n";
      joined += line;
    }
    text_.set_text(joined.empty() ? SettingsPage::kNoDiagnostics : joined);
  }

  ScopeFollower follower_{*this, [this] { sync(); }};
  Gtk::Label text_;
};

}  // namespace

std::string NumberSetting::note() const {
  return "Enter " + std::to_string(minimum) + "\u2013" + std::to_string(maximum) + " seconds.";
}

std::string NumberSetting::refusal() const {
  return "Enter a whole number from " + std::to_string(minimum) + " to " + std::to_string(maximum) + ".";
}

// Accepts one optional sign followed by ASCII digits, after trimming. With bounds 0 to 600, "+15"
// gives 15, while "1.5", "15 s" and "601" give nothing.
std::optional<std::int64_t> NumberSetting::parse(const std::string& answer) const {
  const std::string_view text = trim(answer);
  std::size_t digitsFrom = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  // Catches both an empty answer and a lone sign. It also makes the later look at text[0] valid.
  if (digitsFrom == text.size()) return std::nullopt;
  std::int64_t value = 0;
  for (std::size_t i = digitsFrom; i < text.size(); ++i) {
    // std::isdigit is undefined for negative values, which a plain char can hold for the bytes of
    // non-ASCII text, hence the cast.
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
    value = value * 10 + (text[i] - '0');
    // With a maximum of 600, "99999" goes 9, 99, then 999 is held at 601; each further digit
    // brings it back to 601, which the range check refuses.
    if (value > maximum + 1) value = maximum + 1;  // far enough out of range; no overflow
  }
  // Applied before the range check, so "-5" falls below a minimum of 0 and is refused, while "-0"
  // is simply 0.
  if (text[0] == '-') value = -value;
  if (value < minimum || value > maximum) return std::nullopt;
  return value;
}

KeyChoice::KeyChoice() {
  get_accessible()->set_name("Preferred key");
  set_valign(Gtk::ALIGN_CENTER);
  // Its cell view would otherwise pull the spare width of the row to it.
  set_hexpand(false);
  // A cell that may be cut with an ellipsis and asks for only four characters lets the drop-down
  // shrink, where a long key name would otherwise set its width.
  for (Gtk::CellRenderer* cell : get_cells()) {
    if (auto* text = dynamic_cast<Gtk::CellRendererText*>(cell)) {
      text->property_ellipsize() = Pango::ELLIPSIZE_END;
      text->property_ellipsize_set() = true;
      text->property_width_chars() = 4;
    }
  }
}

// GTK may ask for the width with or without a height, so both overrides pass their result through
// cap.
void KeyChoice::get_preferred_width_vfunc(int& minimum, int& natural) const {
  Gtk::ComboBoxText::get_preferred_width_vfunc(minimum, natural);
  cap(minimum, natural);
}

void KeyChoice::get_preferred_width_for_height_vfunc(int height, int& minimum, int& natural) const {
  Gtk::ComboBoxText::get_preferred_width_for_height_vfunc(height, minimum, natural);
  cap(minimum, natural);
}

void KeyChoice::cap(int& minimum, int& natural) const {
  const Gtk::Widget* top = get_toplevel();
  // Outside a window there is no width to take a share of, so the usual request stands.
  if (!top || !top->get_is_toplevel()) return;
  const int most = int(top->get_allocated_width() * kMaxWindowShare);
  // A window that has not been laid out yet has almost no width, and a cap of zero would squeeze
  // the drop-down to nothing.
  if (most <= 0) return;
  natural = std::min(natural, most);
  // Follows the natural width down, because GTK expects the minimum never to exceed it. With a cap
  // of 150, a request of 200 minimum and 300 natural becomes 150 for both.
  minimum = std::min(minimum, natural);
}

SettingsPage::SettingsPage(std::shared_ptr<UrlOpener> urlOpener)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), urlOpener_(std::move(urlOpener)) {
  get_style_context()->add_class("settings-page");
  auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 12));
  column->get_style_context()->add_class("home-content");

  // Both labels start empty; sync fills them through the pointers kept below.
  auto* keepalive = Gtk::manage(new ValueLabel(""));
  auto* timeout = Gtk::manage(new ValueLabel(""));
  keepalive_ = keepalive;
  timeout_ = timeout;
  // The pointer to member tells editNumber which preference to read and write, so one flow serves
  // both number rows.
  auto* keepaliveRow = Gtk::manage(new LinkRow(
      nullptr, kKeepalive.name, [this] { (void)editNumber(kKeepalive, &Preferences::keepalive); },
      "Use 0 to turn keepalives off.", keepalive, false));
  auto* timeoutRow = Gtk::manage(new LinkRow(
      nullptr, kTimeout.name, [this] { (void)editNumber(kTimeout, &Preferences::timeout); }, "", timeout, false));
  keepaliveRow_ = keepaliveRow;
  timeoutRow_ = timeoutRow;
  keyChoice_.signal_changed().connect([this] { chooseKey(); });
  column->pack_start(*Gtk::manage(new Section("Connection", true)), Gtk::PACK_SHRINK);
  column->pack_start(*Gtk::manage(new PanelRows({keepaliveRow, timeoutRow, &plainRow("Preferred key", &keyChoice_)})),
                     Gtk::PACK_SHRINK);

  // Takes openers that need only a widget. The privacy row also has to pass urlOpener_, so it is
  // built with a lambda of its own.
  const auto link = [this](const char* icon, const std::string& title, void (*open)(Gtk::Widget&)) {
    return Gtk::manage(new LinkRow(icon, title, [this, open] { open(*this); }));
  };
  column->pack_start(*Gtk::manage(new Section("Security")), Gtk::PACK_SHRINK);
  column->pack_start(
      *Gtk::manage(new PanelRows({link("dialog-password-symbolic", KeyManager::kTitle, openKeyManager),
                                  link("security-high-symbolic", TrustedHosts::kTitle, openTrustedHosts)})),
      Gtk::PACK_SHRINK);

  column->pack_start(*Gtk::manage(new Section("App")), Gtk::PACK_SHRINK);
  auto* diagnostics = Gtk::manage(new LinkRow("dialog-information-symbolic", "Diagnostics", [this] {
    (void)pushPage(*this, "Diagnostics", scrolledPage(*Gtk::manage(new DiagnosticsView())));
  }));
  auto* privacy = Gtk::manage(
      new LinkRow("channel-secure-symbolic", "Privacy policy", [this] { openPrivacyPolicy(*this, urlOpener_); }));
  column->pack_start(*Gtk::manage(new PanelRows({
                         diagnostics,
                         link("help-browser-symbolic", "Connection guide", openConnectionGuide),
                         link("help-about-symbolic", "About Ostrel", openAbout),
                         privacy,
                         link("utilities-terminal-symbolic", "Terminal preferences", openTerminalPreferences),
                     })),
                     Gtk::PACK_SHRINK);

  auto* scroller = Gtk::manage(new Gtk::ScrolledWindow());
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroller->get_style_context()->add_class("home-page");
  scroller->add(*column);
  pack_start(*scroller, Gtk::PACK_EXPAND_WIDGET);
  show_all();
}

void SettingsPage::sync() {
  if (!follower_.scope()) return;
  const Workspace& workspace = follower_.scope()->workspace();
  const Preferences& settings = workspace.settings;
  keepalive_->set_text(secondsText(settings.keepalive));
  timeout_->set_text(secondsText(settings.timeout));
  // A screen reader hears the value with the row's name.
  keepaliveRow_->get_accessible()->set_description(keepalive_->get_text());
  timeoutRow_->get_accessible()->set_description(timeout_->get_text());

  // Clearing, filling and selecting in the drop-down emit its changed signal at once. While this
  // is set chooseKey ignores them, so a refresh is not stored as the user's choice.
  syncing_ = true;
  std::vector<std::string> ids;
  std::vector<std::string> names;
  for (const KeyInfo& key : workspace.keys) ids.push_back(key.id), names.push_back(key.name);
  const auto chosen = settings.preferredKey ? std::find(ids.begin(), ids.end(), *settings.preferredKey) : ids.end();
  // Row 0 is "None", so a key's row is its index plus one: with keys a, b, c and b preferred, the
  // row is 2. A preferred id that matches no key also shows "None", and the stored setting is left
  // as it is.
  const int active = chosen == ids.end() ? 0 : int(chosen - ids.begin()) + 1;
  // The row count matters on the first run without keys: both id lists are empty and equal, but
  // the model has 0 rows where 1 is due, so "None" still gets added.
  if (ids != keyIds_ || keyChoice_.get_model()->children().size() != names.size() + 1) {
    keyChoice_.remove_all();
    keyChoice_.append("None");
    for (const std::string& name : names) keyChoice_.append(name);
    keyIds_ = std::move(ids);
  } else {
    // A renamed key keeps its place; only the text changes.
    for (std::size_t i = 0; i < names.size(); ++i) {
      // Skips the "None" row. Column 0 is where Gtk::ComboBoxText keeps the text it shows.
      auto row = keyChoice_.get_model()->children()[i + 1];
      Glib::ustring shown;
      row.get_value(0, shown);
      if (shown != names[i]) row.set_value(0, Glib::ustring(names[i]));
    }
  }
  if (keyChoice_.get_active_row_number() != active) keyChoice_.set_active(active);
  syncing_ = false;
}

void SettingsPage::chooseKey() {
  if (syncing_ || !follower_.scope()) return;
  const int active = keyChoice_.get_active_row_number();
  // GTK reports -1 when no row is selected, which is not the same as choosing "None".
  if (active < 0) return;
  Workspace& workspace = follower_.scope()->workspace();
  std::optional<std::string> chosen;
  if (active > 0 && std::size_t(active) <= keyIds_.size()) chosen = keyIds_[active - 1];
  // Choosing the key that is already preferred stores nothing.
  if (chosen == workspace.settings.preferredKey) return;
  workspace.settings.preferredKey = chosen;
  persistFrom(*this, workspace);
}

// The setting comes by value, so the coroutine has its own copy to use after the wait.
Task<void> SettingsPage::editNumber(NumberSetting setting, std::int64_t Preferences::*field) {
  const LifetimeWatch watch = lifetime_.watch();
  if (!follower_.scope()) co_return;
  const std::int64_t current = follower_.scope()->workspace().settings.*field;
  Task<std::optional<Answers>> asking =
      fields(*this, setting.name, {{.label = "Seconds", .initial = std::to_string(current)}}, "Save", setting.note());
  const std::optional<Answers> answers = co_await asking;
  // The page, its scope or its window may go while the form is open. alive() is tested before the
  // members are touched, since they go with the page.
  if (!answers || !watch.alive() || !follower_.scope() || !inWindow(*this)) co_return;
  const std::optional<std::int64_t> value = setting.parse(answers->text(0));
  // A refused answer leaves the preference as it was and closes the flow; the user opens the row
  // again to retry.
  if (!value) {
    message(*this, setting.refusal());
    co_return;
  }
  // Fetched again through the scope, not kept from before the wait.
  Workspace& workspace = follower_.scope()->workspace();
  workspace.settings.*field = *value;
  persistFrom(*this, workspace);
}

void SettingsPage::on_size_allocate(Gtk::Allocation& allocation) {
  Gtk::Box::on_size_allocate(allocation);
  const Gtk::Widget* top = get_toplevel();
  const int width = top && top->get_is_toplevel() ? top->get_allocated_width() : 0;
  // Ends the cycle: the resize requested below can bring another allocation here, but with an
  // unchanged window width it stops at this line.
  if (width == windowWidth_) return;
  windowWidth_ = width;
  // The drop-down's cap follows the window; ask again once this layout pass is over.
  Glib::signal_idle().connect_once([watch = lifetime_.watch(), this] {
    // The page may be destroyed before the idle call runs, so the watch is asked before this is
    // used.
    if (watch.alive()) keyChoice_.queue_resize();
  });
}

}  // namespace ostrel
