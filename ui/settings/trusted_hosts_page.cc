/*
 * Lists the host fingerprints held in the trust store and lets the user drop one after a
 * confirmation. Each build puts a spinner in a single slot, reads the store asynchronously and
 * then swaps in the rows, a hint for an empty store or an error sentence. Forgetting an entry ends
 * in another build rather than in removing a row by hand. Since the page can go away during any
 * wait, both coroutines check a lifetime watch before they touch it again.
 */
#include "ui/settings/trusted_hosts_page.h"

#include <memory>

#include <nlohmann/json.hpp>

#include "ui/common.h"
#include "ui/width_clamp.h"

namespace ostrel {

namespace {

constexpr int kPageWidth = 640;
constexpr const char* kForgetTooltip = "Forget fingerprint";

// The vertical expansion gives the widget the whole free height; without it there would be no room
// to be centred in.
Gtk::Widget& centred(Gtk::Widget& widget) {
  widget.set_halign(Gtk::ALIGN_CENTER);
  widget.set_valign(Gtk::ALIGN_CENTER);
  widget.set_vexpand(true);
  return widget;
}

}  // namespace

TrustedHosts::TrustedHosts(HostTrust& trust) : trust_(trust) {
  set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  get_style_context()->add_class("trusted-hosts");
  slot_.set_margin_start(20);
  slot_.set_margin_end(20);
  slot_.set_margin_top(8);
  slot_.set_margin_bottom(24);
  auto* clamp = Gtk::manage(new WidthClamp(kPageWidth));
  clamp->add(slot_);
  add(*clamp);
  (void)rebuild();
}

// The false makes the parser return a discarded value instead of throwing. That value is no array,
// so malformed text comes back unchanged. ["example.org",22] becomes "example.org · 22": strings
// are taken without their quotes, other elements as their JSON text.
std::string TrustedHosts::trustIdTitle(const std::string& trustId) {
  const nlohmann::json list = nlohmann::json::parse(trustId, nullptr, false);
  if (!list.is_array()) return trustId;
  std::string title;
  for (const nlohmann::json& element : list) {
    if (!title.empty()) title += " · ";
    title += element.is_string() ? element.get<std::string>() : element.dump();
  }
  return title;
}

void TrustedHosts::show(Gtk::Widget& content) {
  // Asked before the old content is removed, since the focus inside it is lost with it.
  const bool focused = holdsFocus(slot_);
  for (Gtk::Widget* old : slot_.get_children()) {
    slot_.remove(*old);
    delete old;  // gtkmm keeps a removed managed widget alive: ours to delete
  }
  slot_.pack_start(content, Gtk::PACK_EXPAND_WIDGET);
  content.show_all();
  // The row the user acted on is gone: the keyboard stays on the page.
  if (focused) slot_.child_focus(Gtk::DIR_TAB_FORWARD);
}

Task<void> TrustedHosts::rebuild() {
  // Marks this read as the newest. If a second build starts while the first waits, the counter
  // goes from 1 to 2 and the first, still holding 1, ends without showing its result.
  const unsigned generation = ++generation_;
  const LifetimeWatch watch = lifetime_.watch();
  auto* spinner = Gtk::manage(new Gtk::Spinner());
  spinner->set_size_request(32, 32);
  spinner->get_accessible()->set_name("Reading trusted hosts");
  spinner->start();
  show(centred(*spinner));
  Task<TrustEntries> reading = trust_.entries();
  // Stays without a value when the read throws, which keeps an unreadable store apart from one
  // that was read and holds no entries.
  std::optional<TrustEntries> entries;
  try {
    entries = co_await reading;
  } catch (const std::exception&) {
  }
  // The watch is tested first, because generation_ is a member and can't be read once the page is
  // gone.
  if (!watch.alive() || generation != generation_) co_return;
  if (!entries) {
    auto* unreadable = Gtk::manage(new Gtk::Label(kUnreadable));
    unreadable->set_line_wrap(true);
    unreadable->set_justify(Gtk::JUSTIFY_CENTER);
    show(centred(*unreadable));
    co_return;
  }
  show(entriesView(*entries));
}

Gtk::Widget& TrustedHosts::entriesView(const TrustEntries& entries) {
  auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 10));
  if (entries.empty()) {
    auto* none = Gtk::manage(new Gtk::Label(kNoHosts));
    none->get_style_context()->add_class("muted");
    none->set_xalign(0);
    none->set_line_wrap(true);
    column->pack_start(*none, Gtk::PACK_SHRINK);
  }
  for (const auto& [trustId, fingerprint] : entries) {
    auto* title = Gtk::manage(new Gtk::Label(trustIdTitle(trustId)));
    title->get_style_context()->add_class("title");
    title->set_xalign(0);
    title->set_ellipsize(Pango::ELLIPSIZE_END);
    auto* print = Gtk::manage(new Gtk::Label(fingerprint));
    for (const char* styleClass : {"subtitle", "monospace", "fingerprint"}) {
      print->get_style_context()->add_class(styleClass);
    }
    print->set_xalign(0);
    print->set_selectable(true);
    print->set_line_wrap(true);
    // A fingerprint has few or no spaces to break at, so it may wrap at any character and is shown
    // in full, unlike the title, which is cut with an ellipsis.
    print->set_line_wrap_mode(Pango::WRAP_CHAR);
    auto* texts = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
    texts->set_valign(Gtk::ALIGN_CENTER);
    texts->pack_start(*title, Gtk::PACK_SHRINK);
    texts->pack_start(*print, Gtk::PACK_SHRINK);
    Gtk::Button& forgetting = iconButton("edit-delete-symbolic", kForgetTooltip);
    // The handler keeps copies: entries belongs to the rebuild() coroutine and is gone by the time
    // a button is clicked.
    forgetting.signal_clicked().connect(
        [this, trustId = trustId, fingerprint = fingerprint] { (void)forget(trustId, fingerprint); });
    auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 4));
    row->get_style_context()->add_class("list-row");
    row->pack_start(*texts, Gtk::PACK_EXPAND_WIDGET);
    row->pack_start(forgetting, Gtk::PACK_SHRINK);
    column->pack_start(*Gtk::manage(new Panel(*row)), Gtk::PACK_SHRINK);
  }
  return *column;
}

// Takes its strings by value because it runs on across the dialog and the store's write, during
// which the row and the handler that supplied them may be destroyed.
Task<void> TrustedHosts::forget(std::string trustId, std::string fingerprint) {
  const LifetimeWatch watch = lifetime_.watch();
  HostTrust& trust = trust_;
  auto* warning =
      Gtk::manage(new Gtk::Label("Verify the new fingerprint with the server administrator before connecting again."));
  warning->set_xalign(0);
  warning->set_line_wrap(true);
  warning->get_style_context()->add_class("dialog-body");
  Task<bool> asking = confirm(*this, "Forget server fingerprint?", *warning, "Forget");
  const bool confirmed = co_await asking;
  if (!confirmed || !watch.alive()) co_return;
  // The store forgets only while it still holds this fingerprint.
  Task<void> forgetting = trust.forget(std::move(trustId), std::move(fingerprint));
  bool failed = false;
  try {
    co_await forgetting;
  } catch (const std::exception&) {
    failed = true;
  }
  // A failure also leads to a new read, so the list shows what the store holds rather than what
  // was asked of it.
  if (!watch.alive()) co_return;
  if (failed) message(*this, kChangeNotSaved);
  (void)rebuild();
}

}  // namespace ostrel
