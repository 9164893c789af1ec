/*
 * Keeps the page in step with two inputs: syncHosts takes the saved hosts, syncSessions the open
 * tabs. syncHosts reorders the list around reused tiles and then has applyQuery decide what is
 * visible; typing in the search field runs only that second step. setLayout moves the same buttons
 * and column parts between newly made containers, so their state outlives a change of layout.
 * Removing a host and the SSH import are coroutines that change the workspace; like saving, which
 * reports a failed write, they hold a watch on lifetime_ to learn after a co_await whether the
 * page still exists.
 */
#include "ui/home/hosts_page.h"

#include <algorithm>
#include <cmath>

#include "core/async/worker.h"
#include "core/ssh_config/ssh_import.h"
#include "ui/common.h"
#include "ui/home/home.h"
#include "ui/home/ssh_import_dialog.h"
#include "ui/hosts/host_form.h"
#include "ui/scope.h"
#include "ui/settings/key_import.h"
#include "ui/settings/key_manager_page.h"

namespace ostrel {

namespace {}  // namespace

// Both labels wrap, so a narrow page makes the panel taller instead of wider. The widgets are
// managed, so the panel belongs to the container it is packed into.
Gtk::Widget& emptyPanel(const char* iconName, const std::string& title, const std::string& text) {
  auto* image = Gtk::manage(new Gtk::Image());
  image->set_from_icon_name(iconName, Gtk::ICON_SIZE_DIALOG);
  image->set_pixel_size(32);
  image->get_style_context()->add_class("muted");
  auto* heading = Gtk::manage(new Gtk::Label(title));
  heading->get_style_context()->add_class("empty-title");
  heading->set_line_wrap(true);
  heading->set_justify(Gtk::JUSTIFY_CENTER);
  auto* body = Gtk::manage(new Gtk::Label(text));
  body->get_style_context()->add_class("muted");
  body->get_style_context()->add_class("empty-text");
  body->set_line_wrap(true);
  body->set_justify(Gtk::JUSTIFY_CENTER);
  auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8));
  column->get_style_context()->add_class("empty-panel");
  column->pack_start(*image, Gtk::PACK_SHRINK);
  column->pack_start(*heading, Gtk::PACK_SHRINK);
  column->pack_start(*body, Gtk::PACK_SHRINK);
  return *Gtk::manage(new Panel(*column));
}

// The label is built by hand because it has to ellipsize. The accessible name is set apart from it
// and keeps the full text, however much of it is cut on screen.
ActionButton::ActionButton(const std::string& label, const char* iconName) {
  auto* image = Gtk::manage(new Gtk::Image());
  image->set_from_icon_name(iconName, Gtk::ICON_SIZE_BUTTON);
  auto* text = Gtk::manage(new Gtk::Label(label));
  text->set_ellipsize(Pango::ELLIPSIZE_END);
  auto* content = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6));
  content->set_halign(Gtk::ALIGN_CENTER);
  content->pack_start(*image, Gtk::PACK_SHRINK);
  content->pack_start(*text, Gtk::PACK_SHRINK);
  add(*content);
  get_accessible()->set_name(label);
  get_style_context()->add_class("home-action");
}

// A negative width withdraws the wish, and the button asks for its own natural width again.
void ActionButton::setNaturalWidth(int width) {
  if (width == natural_) return;
  natural_ = width;
  queue_resize();
}

// GTK needs natural to be at least minimum, so the wish is raised where it falls short: a wish of
// 205 with a minimum of 60 gives 60 and 205, with a minimum of 220 it gives 220 and 220.
void ActionButton::get_preferred_width_vfunc(int& minimum, int& natural) const {
  Gtk::Button::get_preferred_width_vfunc(minimum, natural);
  if (natural_ >= 0) natural = std::max(minimum, natural_);
}

// firstShare must lie strictly between 0 and 1, since the width request divides by it and by its
// complement. The expand packing only affects the box's own first placement, which
// on_size_allocate then replaces.
SharedRow::SharedRow(Gtk::Widget& first, Gtk::Widget& second, double firstShare, int gap)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, gap), first_(first), second_(second), share_(firstShare), gap_(gap) {
  pack_start(first_, Gtk::PACK_EXPAND_WIDGET);
  pack_start(second_, Gtk::PACK_EXPAND_WIDGET);
}

void SharedRow::get_preferred_width_vfunc(int& minimum, int& natural) const {
  int min1 = 0, nat1 = 0, min2 = 0, nat2 = 0;
  first_.get_preferred_width(min1, nat1);
  second_.get_preferred_width(min2, nat2);
  // The narrowest row in which each child's share covers what that child asks for. With a share of
  // 0.61, a gap of 12 and requests of 120 and 60, the quotients are 196.7 and 153.8; the larger is
  // rounded up to 197 and the row asks for 209.
  const auto whole = [&](int a, int b) {
    return static_cast<int>(std::ceil(std::max(a / share_, b / (1 - share_)))) + gap_;
  };
  minimum = whole(min1, min2);
  natural = whole(nat1, nat2);
}

void SharedRow::on_size_allocate(Gtk::Allocation& allocation) {
  // The box places its own node first; then the children get their shares.
  Gtk::Box::on_size_allocate(allocation);
  // A row narrower than its gap has no room, not a negative one.
  const int room = std::max(0, allocation.get_width() - gap_);
  // Only the first width is rounded; the second child takes the rest, so nothing is lost or
  // overlaps. A row of 310 with a gap of 12 and a share of 0.61 leaves 298, split into 182 and
  // 116.
  const int firstWidth = static_cast<int>(std::lround(room * share_));
  // A box has no window of its own, so the children's places are counted from the row's own x and
  // y, not from zero.
  first_.size_allocate(Gtk::Allocation(allocation.get_x(), allocation.get_y(), firstWidth, allocation.get_height()));
  second_.size_allocate(Gtk::Allocation(allocation.get_x() + firstWidth + gap_, allocation.get_y(), room - firstWidth,
                                        allocation.get_height()));
}

// The parts are members built once here; arrangeActions and arrangeColumns then put them into
// containers that can be replaced later.
HostsPage::HostsPage(std::function<void()> quick)
    : quickAction_(std::move(quick)),
      cardsBox_(true, [this](const std::shared_ptr<SessionTab>& tab) { openTab(*this, tab); }) {
  // Without horizontal scrolling the content's minimum width becomes the page's own, so a child
  // with a wide minimum would keep the window from shrinking.
  set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  get_style_context()->add_class("home-page");
  quick_.get_style_context()->add_class("filled");
  add_.get_style_context()->add_class("outlined");
  quick_.signal_clicked().connect([this] {
    if (quickAction_) quickAction_();
  });
  add_.signal_clicked().connect([this] { (void)editHost(*this); });

  sessionsPart_.pack_start(*Gtk::manage(new Section("Active sessions")), Gtk::PACK_SHRINK);
  // sessionsPart_ owns the panel once it is packed; the pointer is kept so that syncSessions can
  // show and hide it.
  noSessions_ = &emptyPanel("utilities-terminal-symbolic", "No active sessions",
                            "Quick Connect opens a shell without saving a server.");
  sessionsPart_.pack_start(*noSessions_, Gtk::PACK_SHRINK);
  sessionsPart_.pack_start(cardsBox_, Gtk::PACK_SHRINK);

  serversPart_.pack_start(*Gtk::manage(new Section("Saved servers")), Gtk::PACK_SHRINK);
  import_.set_image_from_icon_name("document-open-symbolic", Gtk::ICON_SIZE_BUTTON);
  import_.set_always_show_image(true);
  import_.get_style_context()->add_class("text");
  import_.set_halign(Gtk::ALIGN_START);
  import_.set_margin_bottom(8);
  import_.get_accessible()->set_name(kImportLabel);
  import_.signal_clicked().connect([this] { (void)importFromSshConfig(); });
  serversPart_.pack_start(import_, Gtk::PACK_SHRINK);
  search_.set_placeholder_text("Search by name, host, or IP");
  search_.set_icon_from_icon_name("system-search-symbolic", Gtk::ENTRY_ICON_PRIMARY);
  search_.get_style_context()->add_class("dense");
  search_.get_style_context()->add_class("host-search");
  search_.set_margin_bottom(14);
  search_.get_accessible()->set_name("Search by name, host, or IP");
  // Compares normalized queries, so an edit that normalizes to the same text does not touch the
  // list.
  search_.signal_changed().connect([this] {
    std::string query = normalizeQuery(search_.get_text().raw());
    if (query == query_) return;
    query_ = std::move(query);
    applyQuery();
  });
  serversPart_.pack_start(search_, Gtk::PACK_SHRINK);
  noServers_ =
      &emptyPanel("network-server-symbolic", "No saved servers", "Add a server now or save it after connecting.");
  serversPart_.pack_start(*noServers_, Gtk::PACK_SHRINK);
  noMatches_.set_xalign(0);
  noMatches_.get_style_context()->add_class("muted");
  // applyQuery alone decides when this label shows, so show_all must pass it over. syncHosts packs
  // it, at the end of the list.
  noMatches_.set_no_show_all(true);
  serversPart_.pack_start(list_, Gtk::PACK_SHRINK);

  content_.get_style_context()->add_class("home-content");
  content_.pack_start(actionsSlot_, Gtk::PACK_SHRINK);
  content_.pack_start(columnsSlot_, Gtk::PACK_SHRINK);
  add(content_);
  arrangeActions(ActionLayout::column);
  arrangeColumns(false);
  // Must come before the two syncs: they hide the lists that are empty, and a later show_all would
  // bring those back.
  show_all();
  syncHosts({});
  syncSessions({});
}

// At a width of 309, or at a text scale of 1.5, the buttons stand in a column whatever wide says;
// at 310 and a scale of 1.25 they share a row, with fixed widths if wide is set. Repeated calls
// cost little, as both arrange methods return early when their layout is unchanged.
void HostsPage::setLayout(bool wide, bool twoColumns, int width) {
  ActionLayout actions = ActionLayout::column;
  // The desktop's resolution comes in 1024ths of a dpi: 1.25 may read as a
  // hair above it.
  if (width >= kRowMinWidth && textScale() <= kRowMaxScale + 1e-4)
    actions = wide ? ActionLayout::fixedRow : ActionLayout::sharedRow;
  arrangeActions(actions);
  arrangeColumns(twoColumns);
  const int padding = wide ? kWidePadding : kNarrowPadding;
  content_.set_margin_start(padding);
  content_.set_margin_end(padding);
}

// actionsArranged_ is needed because actionLayout_ starts out as column, the very value the
// constructor passes: without the flag the first call would return with nothing packed.
void HostsPage::arrangeActions(ActionLayout layout) {
  if (actionsArranged_ && layout == actionLayout_) return;
  actionsArranged_ = true;
  actionLayout_ = layout;
  // The buttons are members of the page, so they must leave the old container before it is
  // deleted, as a container destroys the children it still holds. get_children returns a copy, so
  // deleting inside the loop does not disturb it.
  for (Gtk::Widget* old : actionsSlot_.get_children()) {
    if (auto* container = dynamic_cast<Gtk::Container*>(old)) {
      if (quick_.get_parent() == container) container->remove(quick_);
      if (add_.get_parent() == container) container->remove(add_);
    }
    delete old;
  }
  // Drops the widths a former fixedRow asked for; the other two layouts go by the buttons' own
  // requests.
  quick_.setNaturalWidth(-1);
  add_.setNaturalWidth(-1);
  Gtk::Widget* arranged = nullptr;
  switch (layout) {
    case ActionLayout::fixedRow: {
      auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12));
      quick_.setNaturalWidth(kQuickWidth);
      add_.setNaturalWidth(kAddWidth);
      row->pack_start(quick_, Gtk::PACK_SHRINK);
      row->pack_start(add_, Gtk::PACK_SHRINK);
      arranged = row;
      break;
    }
    case ActionLayout::sharedRow: arranged = Gtk::manage(new SharedRow(quick_, add_, 0.61, 12)); break;
    case ActionLayout::column: {
      auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 10));
      column->pack_start(quick_, Gtk::PACK_SHRINK);
      column->pack_start(add_, Gtk::PACK_SHRINK);
      arranged = column;
      break;
    }
  }
  actionsSlot_.pack_start(*arranged, Gtk::PACK_SHRINK);
  // A new container starts hidden, and the constructor's show_all reaches only the first one.
  arranged->show_all();
}

// Works like arrangeActions, with columnsArranged_ letting the first call through although
// twoColumns_ already reads false. Side by side, the parts get equal widths and 24 pixels between
// them.
void HostsPage::arrangeColumns(bool two) {
  if (columnsArranged_ && two == twoColumns_) return;
  columnsArranged_ = true;
  twoColumns_ = two;
  for (Gtk::Widget* old : columnsSlot_.get_children()) {
    auto* container = dynamic_cast<Gtk::Container*>(old);
    if (container && sessionsPart_.get_parent() == container) container->remove(sessionsPart_);
    if (container && serversPart_.get_parent() == container) container->remove(serversPart_);
    delete old;
  }
  auto* box = Gtk::manage(new Gtk::Box(two ? Gtk::ORIENTATION_HORIZONTAL : Gtk::ORIENTATION_VERTICAL, two ? 24 : 0));
  box->set_homogeneous(two);
  box->pack_start(sessionsPart_, two ? Gtk::PACK_EXPAND_WIDGET : Gtk::PACK_SHRINK);
  box->pack_start(serversPart_, two ? Gtk::PACK_EXPAND_WIDGET : Gtk::PACK_SHRINK);
  columnsSlot_.pack_start(*box, Gtk::PACK_SHRINK);
  // Not show_all: that would also reveal what the syncs have hidden inside the two parts, such as
  // an empty panel above a filled list.
  box->show();
}

// The steps depend on their order: tiles are claimed by key, the old list is emptied, unclaimed
// tiles are destroyed, and the list is filled again. The indices in tileAt_ and headings_ refer to
// hosts_ and hold until the next call.
void HostsPage::syncHosts(const std::vector<Host>& hosts) {
  hosts_ = hosts;
  std::map<std::string, std::unique_ptr<HostTile>> kept;
  std::map<std::string, int> seen;
  tileAt_.clear();
  for (const Host& host : hosts_) {
    // The occurrence number keeps keys unique when an id repeats: ids a, b, a give a#0, b#0 and
    // a#1, so the second a has a tile of its own.
    const std::string key = host.id + "#" + std::to_string(seen[host.id]++);
    auto found = tiles_.find(key);
    std::unique_ptr<HostTile> tile;
    if (found != tiles_.end()) {
      tile = std::move(found->second);
      tile->update(host);
    } else {
      tile = std::make_unique<HostTile>(host, tileActions());
    }
    // The pointer stays valid when the tile moves into kept, since only its owner changes.
    tileAt_.push_back(tile.get());
    kept[key] = std::move(tile);
  }
  // Headings go; kept tiles are only taken out, to be put back in order.
  for (Gtk::Widget* child : list_.get_children()) {
    // noMatches_ is a member of the page, so like the tiles it is detached and not deleted.
    // Everything has to come out because pack_start only appends.
    if (dynamic_cast<HostTile*>(child) || child == &noMatches_) {
      list_.remove(*child);
    } else {
      delete child;
    }
  }
  tiles_ = std::move(kept);  // tiles of removed hosts go here
  // The labels it points to were deleted in the loop above.
  headings_.clear();
  // section.hosts holds indices into hosts_, which fit tileAt_ as well, because the first loop
  // pushed one tile per host in the same order.
  for (const HostSection& section : groupHosts(hosts_, "")) {
    auto* label = Gtk::manage(new Gtk::Label(section.heading));
    label->get_style_context()->add_class("group-heading");
    label->set_xalign(0);
    label->set_ellipsize(Pango::ELLIPSIZE_END);
    label->set_no_show_all(true);
    list_.pack_start(*label, Gtk::PACK_SHRINK);
    for (std::size_t i : section.hosts) list_.pack_start(*tileAt_[i], Gtk::PACK_SHRINK);
    headings_.push_back({label, section.hosts});
  }
  list_.pack_start(noMatches_, Gtk::PACK_SHRINK);
  noServers_->set_visible(hosts_.empty());
  list_.set_visible(!hosts_.empty());
  // A query typed earlier still holds for the new hosts; this call also sets the visibility of the
  // new headings and tiles.
  applyQuery();
}

// hosts_, tileAt_ and headings_ must already agree, as one index is used for all three. Of the
// grouping for the query only the set of hosts counts; the order on screen stays that of the last
// syncHosts.
void HostsPage::applyQuery() {
  std::vector<char> shown(hosts_.size(), 0);
  const std::vector<HostSection> sections = groupHosts(hosts_, query_);
  for (const HostSection& section : sections) {
    for (std::size_t i : section.hosts) shown[i] = 1;
  }
  for (std::size_t i = 0; i < tileAt_.size(); ++i) tileAt_[i]->set_visible(shown[i] != 0);
  // A heading stays while at least one of its own tiles does. With hosts 0 and 2 under one heading
  // and 1 under another, a query matching only host 2 keeps the first heading and hides the
  // second.
  for (const Heading& heading : headings_) {
    heading.label->set_visible(
        std::any_of(heading.hosts.begin(), heading.hosts.end(), [&](std::size_t i) { return shown[i] != 0; }));
  }
  // With no hosts at all the empty panel speaks instead.
  noMatches_.set_visible(!hosts_.empty() && sections.empty());
}

void HostsPage::syncSessions(const std::vector<std::shared_ptr<SessionTab>>& tabs) {
  cardsBox_.sync(tabs);
  // The card list hides itself when it is empty, so either it or this panel is visible.
  noSessions_->set_visible(tabs.empty());
}

std::vector<SessionCard*> HostsPage::cards() const { return cardsBox_.cards(); }

// The lambdas may capture this because the page owns the tiles that hold them. Duplicating,
// favouriting and removing go to the workspace and leave the tiles to the next syncHosts.
HostTile::Actions HostsPage::tileActions() {
  HostTile::Actions actions;
  actions.open = [this](const Host& host) { newConnection(*this, host); };
  actions.edit = [this](const Host& host) { (void)editHost(*this, host); };
  actions.duplicate = [this](const Host& host) {
    (void)saving(Scope::of(*this).workspace().saveHost(host.duplicate()));
  };
  actions.toggleFavorite = [this](const Host& host) {
    Host changed = host;
    changed.favorite = !host.favorite;
    (void)saving(Scope::of(*this).workspace().saveHost(std::move(changed)));
  };
  actions.remove = [this](const Host& host) { (void)removeHost(host); };
  return actions;
}

// Takes the host by value: the coroutine runs on after the click, and the tile that passed the
// host may be gone before the user answers.
Task<void> HostsPage::removeHost(Host host) {
  const LifetimeWatch watch = lifetime_.watch();
  // For a widget outside any window get_toplevel returns its outermost ancestor, so the second
  // test is what proves there is a window for the dialog.
  if (!get_toplevel() || !get_toplevel()->get_is_toplevel()) co_return;
  auto* content = Gtk::manage(new Gtk::Label(host.title()));
  content->set_xalign(0);
  content->set_line_wrap(true);
  content->get_style_context()->add_class("dialog-body");
  Task<bool> asking = confirm(*this, "Remove server?", *content, "Remove");
  const bool confirmed = co_await asking;
  // The page may have gone while the dialog was open, so nothing of it is used before this check.
  if (!confirmed || !watch.alive()) co_return;
  Workspace& workspace = Scope::of(*this).workspace();
  // Looks the host up by id, as the list may have changed during the dialog; if the host is no
  // longer there, nothing is erased.
  std::erase_if(workspace.hosts, [&](const Host& h) { return h.id == host.id; });
  (void)saving(workspace.persist());
}

// Wraps importSteps so that importing_ and the button are reset on each way out of it, by return
// or by exception, unless the page has gone and its members must not be touched.
Task<void> HostsPage::importFromSshConfig() {
  if (importing_) co_return;
  const LifetimeWatch watch = lifetime_.watch();
  importing_ = true;
  import_.set_sensitive(false);
  try {
    Task<void> steps = importSteps();
    co_await steps;
  } catch (const std::exception&) {
    if (watch.alive()) message(*this, kImportUnreadable);
  }
  if (!watch.alive()) co_return;
  importing_ = false;
  import_.set_sensitive(true);
}

namespace {

// A count of 1 takes the first form, any other the second: "1 server", but "0 servers" and "2
// servers".
std::string countOf(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// Hosts are added only after the last key question is settled, so a cancelled choice or a vanished
// page before that adds none. What is carried across the waits, such as plan and chosen, lives in
// the coroutine.
Task<void> HostsPage::importSteps() {
  const LifetimeWatch watch = lifetime_.watch();
  Workspace& workspace = Scope::of(*this).workspace();
  // The captures are made on the main thread, so the worker gets its own copy of the hosts and
  // does not read the workspace.
  Task<SshImport> planning =
      runInWorker([home = SshHome::current(), saved = workspace.hosts] { return planSshImport(home, saved); });
  SshImport plan = co_await planning;
  if (!watch.alive()) co_return;
  Task<std::optional<SshImportChoice>> choosing = chooseSshImport(*this, plan);
  const std::optional<SshImportChoice> choice = co_await choosing;
  if (!choice || !watch.alive()) co_return;
  // choice->chosen holds indices into plan.hosts. The entries are copied because key and jump host
  // ids are filled in below.
  std::vector<ImportedHost> chosen;
  for (std::size_t i : choice->chosen) chosen.push_back(plan.hosts[i]);

  // Each key file once, in the order the hosts name them: a stored key is
  // used as it is, any other goes through the key import, which the user
  // may decline.
  std::vector<std::filesystem::path> files;
  for (const ImportedHost& found : chosen) {
    if (found.identityFile && std::find(files.begin(), files.end(), *found.identityFile) == files.end()) {
      files.push_back(*found.identityFile);
    }
  }
  for (const std::filesystem::path& file : files) {
    // Stays empty when the file cannot be read or the user declines; the hosts naming it are then
    // imported without a key.
    std::optional<std::string> keyId;
    // Caught inside the loop, so an unreadable file costs only its own hosts their key and the
    // other files still get their turn.
    try {
      Task<IdentityKeyFile> reading = runInWorker([file] { return readIdentityFile(file); });
      IdentityKeyFile key = co_await reading;
      if (!watch.alive()) co_return;
      // Without a public key there is nothing to compare with the stored ones, so such a file goes
      // to the key import.
      if (key.publicKey) keyId = storedKeyId(workspace.keys, *key.publicKey);
      if (!keyId) {
        // Gathers the labels of the chosen hosts that name this file, so the one question tells
        // the user which servers it concerns.
        std::string users;
        for (const ImportedHost& found : chosen) {
          if (found.identityFile == file) users += (users.empty() ? "" : ", ") + found.host.label;
        }
        Task<std::optional<KeyInfo>> importing =
            importKeyText(*this, workspace, std::move(key.text), "Import OpenSSH key", file.filename().string(),
                          file.string() + " is the key of " + users + ".");
        const std::optional<KeyInfo> stored = co_await importing;
        if (stored) keyId = stored->id;
      }
    } catch (const std::exception&) {
      // The exception may come out of a wait during which the page went away.
      if (!watch.alive()) co_return;
      message(*this, KeyManager::kUnreadableKey);
    }
    if (!watch.alive()) co_return;
    for (ImportedHost& found : chosen) {
      if (found.identityFile == file) found.host.keyId = keyId;
    }
  }

  // A ProxyJump naming a host that is neither chosen nor saved leaves the
  // host without a jump host; the dialog showed the hop it names.
  for (ImportedHost& found : chosen) {
    // Gets the whole of chosen, so a host can jump through another of the same import, whichever
    // comes first.
    if (found.proxyJump) found.host.jumpHostId = jumpHostId(*found.proxyJump, chosen, workspace.hosts);
  }
  for (const ImportedHost& found : chosen) workspace.hosts.push_back(found.host);
  // Kept and awaited only after the known keys are adopted, so a failure of either leads to one
  // message.
  Task<void> writing = workspace.persist();
  std::vector<std::pair<std::string, std::string>> keys;
  if (choice->trustKnownKeys) {
    for (const ImportedHost& found : chosen) {
      if (found.knownKey) keys.emplace_back(found.host.endpoint.trustId(), found.knownKey->fingerprint);
    }
  }
  // Cleared by a failure of either write. The hosts stay in the workspace even then; the user gets
  // the warning in place of the counts.
  bool stored = true;
  std::size_t trusted = 0;
  if (!keys.empty()) {
    try {
      Task<std::size_t> adopting = workspace.trust().adopt(std::move(keys));
      trusted = co_await adopting;
    } catch (const std::exception&) {
      stored = false;
    }
  }
  try {
    // Awaited even when adopting the keys failed, so that the result of this write is not lost.
    co_await writing;
  } catch (const std::exception&) {
    stored = false;
  }
  if (!watch.alive()) co_return;
  if (!stored) co_return message(*this, kChangeNotSaved);
  std::string done = "Imported " + countOf(chosen.size(), "server", "servers") + ".";
  if (trusted > 0) done += " Trusted " + countOf(trusted, "known key", "known keys") + ".";
  message(*this, done);
}

// The list already shows the change; when the disk did not take it, the
// user must hear that it will not survive a restart.
Task<void> HostsPage::saving(Task<void> write) {
  // Taken before the first wait, while the page still exists. If the page is gone when the write
  // fails, there is nothing left to show the message on.
  const LifetimeWatch watch = lifetime_.watch();
  try {
    co_await write;
  } catch (const std::exception&) {
    if (watch.alive()) message(*this, kChangeNotSaved);
  }
}

}  // namespace ostrel
