/*
 * Shows the open sessions as a row of tabs and scrolls the selected one into view. update joins
 * all that the tabs show into one text and rebuilds the whole row when it differs from the last;
 * clicks go to the session book or to closeTab, and the row is replaced only when update is called
 * again. A reveal is first only wanted: revealWanted_ stays set until a frame was painted with the
 * strip mapped, and both update and on_map try to schedule it.
 */
#include "ui/terminal/session_tabs.h"

#include <algorithm>

#include "ui/appearance.h"
#include "ui/common.h"
#include "ui/terminal/chrome_glyphs.h"
#include "ui/terminal/rebuild_focus.h"
#include "ui/terminal/session_menu.h"
#include "ui/terminal/shell_glyph.h"

namespace ostrel {

namespace {

// One tab: always exactly the strip's tab width, underlined when selected.
class SessionTabView : public Gtk::Box {
 public:
  explicit SessionTabView(bool selected) : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL), selected_(selected) {
    get_style_context()->add_class("session-tab");
    if (selected) get_style_context()->add_class("selected");
    set_app_paintable(true);
  }

 protected:
  // Minimum and natural width are the same, so tabs that do not fit make the strip scroll instead
  // of shrinking.
  void get_preferred_width_vfunc(int& minimum, int& natural) const override {
    minimum = natural = DesktopTabs::kTabWidth;
  }
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    // The children are drawn first, so the underline lies on top of them.
    Gtk::Box::on_draw(cr);
    if (selected_) {
      setSourceArgb(cr, DesktopTabs::kUnderline);
      const double h = DesktopTabs::kUnderlineHeight;
      cr->rectangle(0, get_allocated_height() - h, get_allocated_width(), h);
      cr->fill();
    }
    return true;
  }

 private:
  bool selected_;
};

}  // namespace

std::string DesktopTabs::nameOf(const SessionTab& tab) { return tab.host.title(); }

DesktopTabs::DesktopTabs() : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {
  get_style_context()->add_class("session-tabs");
  set_size_request(-1, kHeight);
  scroller_.set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_NEVER);
  scroller_.set_overlay_scrolling(true);
  pack_start(scroller_, Gtk::PACK_EXPAND_WIDGET);
  viewport_ = Gtk::make_managed<Gtk::Viewport>(scroller_.get_hadjustment(), scroller_.get_vadjustment());
  viewport_->set_shadow_type(Gtk::SHADOW_NONE);
  scroller_.add(*viewport_);
  scroller_.show_all();
}

// The frame clock can outlive the strip, and the handler connected to it uses this object.
DesktopTabs::~DesktopTabs() { afterFrame_.disconnect(); }

void DesktopTabs::update(SessionBook& book) {
  std::string shown;
  for (const auto& tab : book.tabs()) {
    // A line feed ends each field, so that "ab" and "c" do not read the same as "a" and "bc".
    shown += tab->id + '\n' + nameOf(*tab) + '\n' + tab->host.endpoint.authority() + '\n';
  }
  const std::string selectedId = book.selected() ? book.selected()->id : "";
  shown += selectedId;
  // built_ matters for an empty book: its text is empty like the initial shown_, and the first
  // build would be skipped.
  if (built_ && shown == shown_) return;
  shown_ = shown;
  rebuild(book);
  // A changed name or another tab's closing rebuilds the row without a move of the selection, and
  // then the scroll position is left alone.
  const bool moved = !built_ || selectedId != selectedId_;
  built_ = true;
  selectedId_ = selectedId;
  if (moved) revealActive();
}

void DesktopTabs::rebuild(SessionBook& book) {
  // Must be made before the old row is taken out, since a removed control no longer counts as
  // inside the strip.
  RebuildFocus focus(*this);
  if (row_) {
    // The viewport holds a single child, so the old row has to leave before the new one is added.
    viewport_->remove();
    retireAfterEvent(std::move(row_));
  }
  row_ = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  row_->set_halign(Gtk::ALIGN_START);
  selectedIndex_ = -1;
  const auto& tabs = book.tabs();
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    const std::shared_ptr<SessionTab> tab = tabs[i];
    const bool selected = tab == book.selected();
    if (selected) selectedIndex_ = int(i);
    const std::string name = nameOf(*tab);
    auto* view = Gtk::make_managed<SessionTabView>(selected);

    auto* pick = Gtk::make_managed<Gtk::ToggleButton>();
    pick->set_name(focusName("tab-" + tab->id));
    // Set before the handler is connected, so that building the row does not itself call into the
    // session book.
    pick->set_active(selected);
    pick->set_focus_on_click(false);
    pick->set_tooltip_text(name + " \u00b7 " + tab->host.endpoint.authority());
    auto* content = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 9);
    content->pack_start(*Gtk::make_managed<ShellGlyph>(), Gtk::PACK_SHRINK);
    auto* label = Gtk::make_managed<Gtk::Label>(std::to_string(i + 1) + " \u00b7 " + name);
    label->set_ellipsize(Pango::ELLIPSIZE_END);
    label->set_single_line_mode(true);
    label->set_xalign(0);
    content->pack_start(*label, Gtk::PACK_EXPAND_WIDGET);
    pick->add(*content);
    SessionBook* books = &book;
    // Picking the selected tab changes nothing: it stays pressed.
    pick->signal_toggled().connect([books, tab, pick] {
      // A click on another tab selects it in the book. A click on the selected tab releases its
      // button, so it is pressed again; that emits toggled once more, which finds the tab selected
      // and active and stops there.
      if (tab != books->selected()) {
        books->select(tab);
      } else if (!pick->get_active()) {
        pick->set_active(true);
      }
    });
    view->pack_start(*pick, Gtk::PACK_EXPAND_WIDGET);

    auto* close = Gtk::make_managed<Gtk::Button>();
    close->add(*Gtk::make_managed<GlyphIcon>(ChromeGlyph::close, 16));
    nameByTooltip(*close, "Close " + name);
    close->set_name(focusName("close-" + tab->id));
    close->set_focus_on_click(false);
    close->set_size_request(36, 38);
    close->set_valign(Gtk::ALIGN_CENTER);
    close->get_style_context()->add_class("tab-close");
    close->signal_clicked().connect([this, tab] { closeTab(*this, tab); });
    view->pack_start(*close, Gtk::PACK_SHRINK);
    row_->pack_start(*view, Gtk::PACK_SHRINK);
  }
  row_->show_all();
  viewport_->add(*row_);
  focus.restore();
}

void DesktopTabs::revealActive() {
  revealWanted_ = true;
  scheduleReveal();
}

void DesktopTabs::on_map() {
  Gtk::Box::on_map();
  scheduleReveal();
}

// After the next frame, when the strip's width and scroll range are known.
void DesktopTabs::scheduleReveal() {
  // One pending handler is enough: reveal reads the selected index when it runs, so later requests
  // before that frame are covered too.
  if (!revealWanted_ || afterFrame_.connected()) return;
  Glib::RefPtr<Gdk::FrameClock> clock = get_frame_clock();
  if (!clock) return;  // not in a window yet: on_map asks again
  // Connected after the toolkit's own paint handler: runs once it painted.
  afterFrame_ = clock->signal_paint().connect(
      [this] {
        // Runs for one frame only; left connected, it would pull the strip back to the selected
        // tab on later frames while the user scrolls.
        afterFrame_.disconnect();
        reveal();
      },
      true);
  // Asks for a frame, as an idle window might not paint for a long time.
  queue_draw();
}

void DesktopTabs::reveal() {
  if (!get_mapped()) return;  // stays wanted until the strip shows
  revealWanted_ = false;
  if (selectedIndex_ < 0) return;
  const auto scroll = scroller_.get_hadjustment();
  const double left = selectedIndex_ * double(kTabWidth);
  // The smallest offset at which the tab's right edge shows. For index 3 in a page 500 wide, left
  // is 534 and right is 534 + 178 - 500 = 212; from offset 0 the strip scrolls to 212, just far
  // enough. A tab already in full view meets neither condition below and the offset stays.
  const double right = left + kTabWidth - scroll->get_page_size();
  const double offset = scroll->get_value();
  double target = offset;
  if (left < offset) {
    target = left;
  } else if (right > offset) {
    target = right;
  }
  // Kept at zero or more because std::clamp needs its upper bound not to lie below the lower one.
  const double extent = std::max(0.0, scroll->get_upper() - scroll->get_page_size());
  scroll->set_value(std::clamp(target, 0.0, extent));
}

}  // namespace ostrel
