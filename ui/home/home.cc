/*
 * Builds the home screen once and then adapts it: the constructor packs a rail, a bottom bar and a
 * stack of pages, and layout() decides from the window's size which navigation shows. An
 * allocation records the size and queues layout() on idle, which rebuilds the destination buttons
 * or the header when a breakpoint is crossed and passes the remaining width to the hosts page. A
 * click on a destination goes through select(), which keeps index_, the stack, the buttons and the
 * header in step. Scope changes arrive in rebuild(), which refreshes hosts and session cards;
 * quick connect and the session cards both end in openTab().
 */
#include "ui/home/home.h"

#include <algorithm>

#include "core/sessions/session_book.h"
#include "core/storage/workspace.h"
#include "ui/brand_art.h"
#include "ui/common.h"
#include "ui/hosts/host_form.h"
#include "ui/modal_dialog.h"
#include "ui/navigator.h"
#include "ui/scope.h"
#include "ui/settings/settings_page.h"
#include "ui/snippets/snippets_page.h"
#include "ui/terminal/terminal_screen.h"

namespace ostrel {

namespace {

// Line glyphs for the destinations Adwaita has no icon for: code (angle
// brackets and a slash) and sliders, on a 24-unit square, in the text colour
// of their button (so the selected one turns to the accent).
class NavGlyph : public Gtk::DrawingArea {
 public:
  enum Kind { code, sliders };
  explicit NavGlyph(Kind kind) : kind_(kind) {
    set_size_request(24, 24);
    get_style_context()->add_class("nav-glyph");
  }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const Gdk::RGBA color = get_style_context()->get_color(get_state_flags());
    cr->set_source_rgba(color.get_red(), color.get_green(), color.get_blue(), color.get_alpha());
    cr->set_line_width(2);
    cr->set_line_cap(Cairo::LINE_CAP_ROUND);
    cr->set_line_join(Cairo::LINE_JOIN_ROUND);
    if (kind_ == code) {
      cr->move_to(8, 7), cr->line_to(3, 12), cr->line_to(8, 17);
      cr->move_to(16, 7), cr->line_to(21, 12), cr->line_to(16, 17);
      cr->move_to(13.5, 5), cr->line_to(10.5, 19);
      cr->stroke();
    } else {
      // Each pair is a slider's height and its knob's centre. The line stops 2.5 units either side
      // of the knob to leave room for the ring: for {6, 15} it runs from 3 to 12.5 and from 17.5
      // to 21.
      for (auto [y, knob] : {std::pair{6.0, 15.0}, {12.0, 8.0}, {18.0, 13.0}}) {
        cr->move_to(3, y), cr->line_to(knob - 2.5, y);
        cr->move_to(knob + 2.5, y), cr->line_to(21, y);
        // Stroked before the arc is added: stroke() clears the path, and without that cairo would
        // join the line's end at 21 to the ring with an extra segment.
        cr->stroke();
        cr->arc(knob, y, 2.5, 0, 2 * M_PI);
        cr->stroke();
      }
    }
    return true;
  }

 private:
  Kind kind_;
};

Gtk::Widget& destinationIcon(int page) {
  switch (page) {
    case Home::snippets: return *Gtk::manage(new NavGlyph(NavGlyph::code));
    case Home::settings: return *Gtk::manage(new NavGlyph(NavGlyph::sliders));
    default: break;
  }
  auto* image = Gtk::manage(new Gtk::Image());
  image->set_from_icon_name(page == Home::hosts ? "network-server-symbolic" : "utilities-terminal-symbolic",
                            Gtk::ICON_SIZE_LARGE_TOOLBAR);
  // Overrides the size implied by the icon size above, so themed icons match the 24-unit glyphs.
  image->set_pixel_size(24);
  return *image;
}

}  // namespace

void newConnection(Gtk::Widget& context, const Host& host) {
  SessionBook* book = Scope::of(context).book();
  if (!book) return;
  openTab(context, book->add(host));
}

// TerminalScreen is built without the tab, so the tab is selected in the book first and the screen
// pushed after. Book and navigator are looked up separately: without one, the other step still
// runs.
void openTab(Gtk::Widget& context, const std::shared_ptr<SessionTab>& tab) {
  if (SessionBook* book = Scope::of(context).book()) book->select(tab);
  if (Navigator* navigator = Navigator::of(context)) navigator->push(*Gtk::manage(new TerminalScreen()));
}

// Narrows the allocation before the box hands it on to its children, splitting the surplus evenly:
// with a cap of 1160, a width of 1400 at x = 0 becomes 1160 at x = 120. Smaller widths pass
// unchanged.
void Home::WidthCap::on_size_allocate(Gtk::Allocation& allocation) {
  if (allocation.get_width() > cap_) {
    allocation.set_x(allocation.get_x() + (allocation.get_width() - cap_) / 2);
    allocation.set_width(cap_);
  }
  Gtk::Box::on_size_allocate(allocation);
}

// A change of text scale forces a layout at the size last allocated, so navigation and header are
// rebuilt although no breakpoint was crossed.
Home::Home() : scaleWatch_([this] { layout(width_, height_, true); }), hostsPage_([this] { (void)quick(); }) {
  get_style_context()->add_class("home");
  get_style_context()->add_class("page");
  // An event box takes no focus by default; on_map() needs this for grab_focus() to work.
  set_can_focus(true);

  railScroll_.get_style_context()->add_class("navigation-rail");
  railScroll_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  railScroll_.add(rail_);
  // Kept out of show_all(), which would otherwise reveal the rail and the bar together; layout()
  // decides between them. show_all() then skips the contents too, so the rail and the viewport
  // that the scrolled window puts around it are shown by hand.
  railScroll_.set_no_show_all(true);
  rail_.show();
  railScroll_.get_child()->show();
  divider_.set_no_show_all(true);
  bar_.get_style_context()->add_class("navigation-bar");
  bar_.set_homogeneous(true);
  bar_.set_no_show_all(true);

  header_.get_style_context()->add_class("home-header");
  brandRow_.set_no_show_all(true);
  brandRow_.set_margin_bottom(12);
  title_.get_style_context()->add_class("home-title");
  title_.set_xalign(0);
  title_.set_ellipsize(Pango::ELLIPSIZE_END);
  newSnippet_.set_image_from_icon_name("list-add-symbolic", Gtk::ICON_SIZE_BUTTON);
  newSnippet_.get_style_context()->add_class("accent-icon");
  nameByTooltip(newSnippet_, "New snippet");
  newSnippet_.set_valign(Gtk::ALIGN_CENTER);
  newSnippet_.set_no_show_all(true);
  newSnippet_.signal_clicked().connect([this] { (void)editSnippet(*this); });
  titleRow_.pack_start(title_, Gtk::PACK_EXPAND_WIDGET);
  titleRow_.pack_end(newSnippet_, Gtk::PACK_SHRINK);
  header_.pack_start(brandRow_, Gtk::PACK_SHRINK);
  header_.pack_start(titleRow_, Gtk::PACK_SHRINK);

  sessionsScroll_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  sessionsScroll_.get_style_context()->add_class("home-page");
  sessionsContent_.get_style_context()->add_class("home-content");
  noSessions_ = &emptyPanel("utilities-terminal-symbolic", "No open sessions", "Connect to a host to open a terminal.");
  sessionsQuick_.set_label("Quick Connect");
  sessionsQuick_.set_image_from_icon_name("list-add-symbolic", Gtk::ICON_SIZE_BUTTON);
  sessionsQuick_.set_always_show_image(true);
  sessionsQuick_.get_style_context()->add_class("filled");
  sessionsQuick_.signal_clicked().connect([this] { (void)quick(); });
  sessionsContent_.pack_start(*noSessions_, Gtk::PACK_SHRINK);
  sessionsContent_.pack_start(sessionCards_, Gtk::PACK_SHRINK);
  sessionsContent_.pack_start(sessionsQuick_, Gtk::PACK_SHRINK);
  sessionsScroll_.add(sessionsContent_);

  stack_.set_transition_type(Gtk::STACK_TRANSITION_TYPE_NONE);
  // The stack asks for the size of its visible page, not for that of the largest one.
  stack_.set_homogeneous(false);
  stack_.add(hostsPage_, "hosts");
  stack_.add(sessionsScroll_, "sessions");
  stack_.add(*Gtk::manage(new SnippetsPage()), "snippets");
  stack_.add(*Gtk::manage(new SettingsPage()), "settings");

  frame_.pack_start(header_, Gtk::PACK_SHRINK);
  frame_.pack_start(stack_, Gtk::PACK_EXPAND_WIDGET);
  centre_.pack_start(frame_, Gtk::PACK_EXPAND_WIDGET);
  centre_.pack_end(bar_, Gtk::PACK_SHRINK);
  outer_.pack_start(railScroll_, Gtk::PACK_SHRINK);
  outer_.pack_start(divider_, Gtk::PACK_SHRINK);
  outer_.pack_start(centre_, Gtk::PACK_EXPAND_WIDGET);
  add(outer_);
  show_all();

  // No size is known yet: width 0 gives the narrow form, and height 0 does not count as compact.
  // The first allocation brings the real size.
  layout(0, 0, true);
}

// The idle callback holds a bare this, so a layout still queued must not outlive the screen.
Home::~Home() { layoutPending_.disconnect(); }

void Home::rebuild() {
  if (!scope_.scope()) return;
  hostsPage_.syncHosts(scope_.scope()->workspace().hosts);
  syncSessions();
}

// Feeds one list of tabs to the hosts page and the session cards. Without a scope or a book both
// get the static empty list, and the empty panel shows.
void Home::syncSessions() {
  static const std::vector<std::shared_ptr<SessionTab>> none;
  const auto& tabs = scope_.scope() && scope_.scope()->book() ? scope_.scope()->book()->tabs() : none;
  hostsPage_.syncSessions(tabs);
  sessionCards_.sync(tabs);
  noSessions_->set_visible(tabs.empty());
}

void Home::select(int index) {
  // Keeps the lookups in kNames and kTitles within 0 to 3; other values change nothing.
  if (index < hosts || index > settings) return;
  // Hosts has a brand mark of its own and the other pages share another, so only a move to or from
  // Hosts counts: sessions to settings keeps the mark, hosts to sessions drops it.
  const bool brandChanges = (index == hosts) != (index_ == hosts);
  index_ = index;
  static constexpr const char* kNames[] = {"hosts", "sessions", "snippets", "settings"};
  stack_.set_visible_child(kNames[index]);
  // Activating the button runs its toggled handler, but index_ already equals the page by then, so
  // the handler does not call select() again. After a click the button is active already and this
  // step is skipped.
  if (static_cast<std::size_t>(index) < destinations_.size() && !destinations_[index]->get_active()) {
    destinations_[index]->set_active(true);
  }
  // Emptying the row is what makes syncHeader() build the other mark, as it builds one only for an
  // empty row.
  if (brandChanges) {
    for (Gtk::Widget* child : brandRow_.get_children()) delete child;
  }
  syncHeader();
}

void Home::syncHeader() {
  title_.set_text(kTitles[index_]);
  newSnippet_.set_visible(index_ == snippets);
  auto style = title_.get_style_context();
  if (compact_) {
    style->add_class("compact");
  } else {
    style->remove_class("compact");
  }
  header_.set_margin_top(compact_ ? 8 : 20);
  header_.set_margin_bottom(compact_ ? 4 : 12);
  // In a wide window the rail carries the brand instead. Hiding the row keeps its children, so the
  // same mark is reused when the row returns.
  const bool brand = !wide_ && !compact_;
  if (brand && brandRow_.get_children().empty()) {
    if (index_ == hosts) {
      // Symbol and wordmark read as one image named "Ostrel".
      auto* marks = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 7));
      auto* symbol = Gtk::manage(new BrandArt(BrandPart::symbol, 27));
      auto* wordmark = Gtk::manage(new BrandArt(BrandPart::wordmark, 53));
      symbol->set_valign(Gtk::ALIGN_CENTER);
      wordmark->set_valign(Gtk::ALIGN_CENTER);
      marks->pack_start(*symbol, Gtk::PACK_SHRINK);
      marks->pack_start(*wordmark, Gtk::PACK_SHRINK);
      marks->get_accessible()->set_role(Atk::ROLE_IMAGE);
      marks->get_accessible()->set_name("Ostrel");
      brandRow_.pack_start(*marks, Gtk::PACK_SHRINK);
    } else {
      brandRow_.pack_start(*Gtk::manage(new Brand(98)), Gtk::PACK_SHRINK);
    }
    brandRow_.show_all_children();
  }
  brandRow_.set_visible(brand);
}

// Rebuilds the buttons from wide_, extended_ and index_, in the rail or in the bar. Deleting a
// child takes it out of its container; the loops walk a copy of the child list, so this does not
// disturb them. destinations_ holds bare pointers to the deleted buttons and must be cleared and
// refilled in the same pass.
void Home::buildNavigation() {
  for (Gtk::Widget* child : rail_.get_children()) delete child;
  for (Gtk::Widget* child : bar_.get_children()) delete child;
  destinations_.clear();
  Gtk::RadioButton::Group group;
  if (wide_) {
    Gtk::Widget* brand = extended_ ? static_cast<Gtk::Widget*>(Gtk::manage(new Brand(112)))
                                   : Gtk::manage(new BrandArt(BrandPart::symbol, 32, std::string("Ostrel")));
    brand->set_halign(extended_ ? Gtk::ALIGN_START : Gtk::ALIGN_CENTER);
    brand->set_margin_start(extended_ ? 24 : 0);
    brand->set_margin_top(20);
    brand->set_margin_bottom(24);
    rail_.pack_start(*brand, Gtk::PACK_SHRINK);
  }
  for (int page = hosts; page <= settings; ++page) {
    auto* button = Gtk::manage(new Gtk::RadioButton(group));
    // Draws a plain button without the round mark, while the group still keeps a single one
    // active.
    button->set_mode(false);
    button->get_style_context()->add_class("destination");
    // Set in every form, since the rail of icons has no label to take a name from.
    button->get_accessible()->set_name(kTitles[page]);
    auto* indicator = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0));
    indicator->get_style_context()->add_class("indicator");
    Gtk::Widget& icon = destinationIcon(page);
    icon.set_halign(Gtk::ALIGN_CENTER);
    icon.set_valign(Gtk::ALIGN_CENTER);
    indicator->pack_start(icon, Gtk::PACK_EXPAND_WIDGET);
    const bool beside = wide_ && extended_;
    // A rail of icons alone shows no title (the tooltip names the button):
    // a label made for it would never be packed, and so never freed.
    Gtk::Label* label = beside || !wide_ ? Gtk::manage(new Gtk::Label(kTitles[page])) : nullptr;
    auto* content =
        Gtk::manage(new Gtk::Box(beside ? Gtk::ORIENTATION_HORIZONTAL : Gtk::ORIENTATION_VERTICAL, beside ? 12 : 4));
    content->pack_start(*indicator, Gtk::PACK_SHRINK);
    if (beside) {
      indicator->set_valign(Gtk::ALIGN_CENTER);
      content->set_margin_start(16);
      label->set_xalign(0);
      content->pack_start(*label, Gtk::PACK_EXPAND_WIDGET);
    } else if (!wide_) {
      indicator->set_halign(Gtk::ALIGN_CENTER);
      content->pack_start(*label, Gtk::PACK_SHRINK);
    } else {
      indicator->set_halign(Gtk::ALIGN_CENTER);
      button->set_tooltip_text(kTitles[page]);
    }
    button->add(*content);
    // Set before the handler is connected, so restoring the current page does not call select().
    button->set_active(page == index_);
    // The button that loses the selection emits toggled too, and get_active() filters it out.
    // select() does not rebuild the navigation, so the button is not deleted inside its own
    // signal.
    button->signal_toggled().connect([this, button, page] {
      if (button->get_active() && page != index_) select(page);
    });
    if (wide_) {
      rail_.pack_start(*button, Gtk::PACK_SHRINK);
    } else {
      bar_.pack_start(*button, Gtk::PACK_EXPAND_WIDGET);
    }
    destinations_.push_back(button);
  }
  rail_.show_all_children();
  bar_.show_all_children();
}

void Home::on_size_allocate(Gtk::Allocation& allocation) {
  width_ = allocation.get_width();
  height_ = allocation.get_height();
  Gtk::EventBox::on_size_allocate(allocation);
  scheduleLayout();
}

void Home::scheduleLayout() {
  // One run serves several allocations: it reads width_ and height_ when it starts, so the newest
  // size wins.
  if (layoutPending_.connected()) return;
  // What the layout changes alters what the children ask for: not while GTK
  // allocates them, but before the next frame is drawn.
  layoutPending_ = Glib::signal_idle().connect(
      [this] {
        layout(width_, height_);
        return false;
      },
      Glib::PRIORITY_HIGH_IDLE);
}

// Derives the flags from the size and redoes only what they changed. A window 800 wide gets the
// rail of icons; at 1200 it gets the extended rail and two columns.
void Home::layout(int width, int height, bool force) {
  // Drops a queued run, which this one makes redundant. When called from that run, it clears the
  // connection so that a later allocation can queue another.
  layoutPending_.disconnect();
  const bool wide = width >= kWide;
  const bool extended = wide && width >= kExtended;
  const bool two = wide && width >= kTwoColumns;
  const bool compact = height > 0 && height < kCompactHeight;
  // Compared with the old flags, so both tests must come before the assignments below. A change of
  // navigation counts for the header as well, because its brand depends on wide_.
  const bool navigationChanges = force || !laidOut_ || wide != wide_ || extended != extended_;
  const bool headerChanges = navigationChanges || compact != compact_;
  wide_ = wide, extended_ = extended, twoColumns_ = two, compact_ = compact;
  laidOut_ = true;
  if (navigationChanges) {
    railScroll_.set_visible(wide_);
    divider_.set_visible(wide_);
    bar_.set_visible(!wide_);
    railScroll_.set_size_request(extended_ ? kExtendedRailWidth : kRailWidth, -1);
    buildNavigation();
  }
  if (headerChanges) syncHeader();
  const int padding = wide_ ? HostsPage::kWidePadding : HostsPage::kNarrowPadding;
  for (Gtk::Widget* box : {static_cast<Gtk::Widget*>(&header_), static_cast<Gtk::Widget*>(&sessionsContent_)}) {
    box->set_margin_start(padding);
    box->set_margin_end(padding);
  }
  sessionsContent_.set_margin_bottom(padding);
  // The rail plus one pixel for the divider. At a width of 800 that is 81, leaving a frame of 719;
  // at 1500 it is 257, and the remaining 1243 is capped at 1160. The hosts page is told on every
  // run, as its width changes between breakpoints too.
  const int rail = wide_ ? (extended_ ? kExtendedRailWidth : kRailWidth) + 1 : 0;
  const int frame = std::min(std::max(0, width - rail), kFrameMaxWidth);
  hostsPage_.setLayout(wide_, twoColumns_, frame - 2 * padding);
}

void Home::on_map() {
  Gtk::EventBox::on_map();
  scope_.follow();
  // The shortcuts work at once: the home screen holds the keyboard focus
  // unless something in it already does.
  Gtk::Widget* top = get_toplevel();
  auto* window = dynamic_cast<Gtk::Window*>(top);
  if (window && (!window->get_focus() || !window->get_focus()->is_ancestor(*this))) grab_focus();
}

bool Home::on_key_press_event(GdkEventKey* event) {
  // The mask drops Caps Lock, Num Lock and the like, so they do not spoil the comparison.
  const unsigned mods = event->state & gtk_accelerator_get_default_mod_mask();
  const bool n = event->keyval == GDK_KEY_n || event->keyval == GDK_KEY_N;
  // Control must be the sole modifier, while Meta and Super count alone or together; Ctrl+Shift+N
  // goes on to the base class. The test against 0 is needed because a bare N would pass the subset
  // test.
  if (n && (mods == GDK_CONTROL_MASK || (mods & (GDK_META_MASK | GDK_SUPER_MASK)) == mods) && mods != 0) {
    (void)quick();
    return true;
  }
  return Gtk::EventBox::on_key_press_event(event);
}

Task<void> Home::quick() {
  const LifetimeWatch watch = lifetime_.watch();
  Task<std::optional<Host>> asking = showQuickConnect(*this);
  const std::optional<Host> host = co_await asking;
  // The screen may be destroyed or leave the window while the dialog is open. The order matters:
  // watch belongs to the coroutine and can still be asked, but inWindow() uses *this and may run
  // only once the screen is known to exist.
  if (!host || !watch.alive() || !inWindow(*this)) co_return;
  newConnection(*this, *host);
}

}  // namespace ostrel
