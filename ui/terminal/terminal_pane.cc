/*
 * Joins one session tab's terminal view to a scrollbar, a row of tools and a find bar, and turns
 * keys, touches and tool presses into actions on that tab. Changes in the book, the workspace or
 * the search end in update(), which pushes the current state to the child widgets. Font size,
 * scroll offset and the follow flag live in the shared tab, so a later pane for the same tab
 * starts from them. Work that comes back to the pane after a wait checks a lifetime watch first.
 * Scrolling is recorded only once the saved position has been restored.
 */
#include "ui/terminal/terminal_pane.h"

#include <algorithm>
#include <cmath>

#include "ui/clipboard.h"
#include "ui/common.h"
#include "ui/navigator.h"
#include "ui/terminal/key_mapping.h"

namespace ostrel {
namespace {

TerminalTextStyle textStyle(double size) {
  TerminalTextStyle style = TerminalTextStyle::standard();
  style.fontSize = size;
  return style;
}

Gtk::Button* glyphButton(Gtk::Button& button, ChromeGlyph glyph, const char* name) {
  button.add(*Gtk::make_managed<GlyphIcon>(glyph, 18));
  nameByTooltip(button, name);
  // A click leaves the focus where it was, so stepping through matches with the mouse does not
  // take the keyboard from the search field.
  button.set_focus_on_click(false);
  button.get_style_context()->add_class("find-button");
  return &button;
}

bool isTabKey(guint keyval) {
  return keyval == GDK_KEY_Tab || keyval == GDK_KEY_ISO_Left_Tab || keyval == GDK_KEY_KP_Tab;
}

// Whether the tab-cycling key is held down in a window. Kept with the window,
// not the pane: each press selects another tab, whose pane takes the focus
// while the key is still down, and a held key repeats its press there
// without any release in between. The window sees the release wherever the
// focus went.
struct CycleKey {
  bool held = false;

  // The first call for a window creates the state and connects both handlers; later calls find it
  // by the quark, so the handlers are connected once per window.
  static CycleKey& of(Gtk::Window& window) {
    static const GQuark quark = g_quark_from_static_string("ostrel-cycle-key");
    if (auto* known = static_cast<CycleKey*>(g_object_get_qdata(G_OBJECT(window.gobj()), quark))) return *known;
    auto* state = new CycleKey;
    // The window owns the state: GObject runs the deleter when the window's data is cleared.
    g_object_set_qdata_full(G_OBJECT(window.gobj()), quark, state,
                            [](gpointer p) { delete static_cast<CycleKey*>(p); });
    window.signal_key_release_event().connect(
        [state](GdkEventKey* event) {
          if (isTabKey(event->keyval)) state->held = false;
          return false;
        },
        false);
    // A release that happens while another window has the focus does not arrive here. Losing the
    // focus therefore counts as a release; otherwise held would stay true and swallow the next
    // Ctrl+Tab.
    window.signal_focus_out_event().connect(
        [state](GdkEventFocus*) {
          state->held = false;
          return false;
        },
        false);
    return *state;
  }
};

}  // namespace

// The initializers read tab_, since the parameter has been moved from. followAtStart_ copies the
// flag before scroll events can change it.
TerminalPane::TerminalPane(SessionBook& book, std::shared_ptr<SessionTab> tab, Workspace& workspace,
                           double defaultFontSize, bool active)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      book_(book),
      tab_(std::move(tab)),
      workspace_(workspace),
      defaultFontSize_(defaultFontSize),
      active_(active),
      view_(tab_->terminal, tab_->controller, kOstrelTerminalTheme,
            textStyle(tab_->fontSize.value_or(defaultFontSize))),
      scrollbar_(view_.vadjustment(), Gtk::ORIENTATION_VERTICAL),
      tools_([this](TerminalTool tool) { useTool(tool); }),
      followAtStart_(tab_->followOutput) {
  get_style_context()->add_class("terminal-pane");
  body_.pack_start(view_, Gtk::PACK_EXPAND_WIDGET);
  body_.pack_start(scrollbar_, Gtk::PACK_SHRINK);
  pack_start(body_, Gtk::PACK_EXPAND_WIDGET);
  pack_start(tools_, Gtk::PACK_SHRINK);
  show_all();

  view_.set_can_focus(active_);
  view_.setKeyHandler([this](GdkEventKey* event) { return onKey(event); });
  view_.add_events(Gdk::TOUCH_MASK);
  view_.signal_touch_event().connect(sigc::mem_fun(*this, &TerminalPane::onTouch), false);
  view_.vadjustment()->signal_value_changed().connect(sigc::mem_fun(*this, &TerminalPane::onScrolled));
  // Both handlers are registered under this pane's address, the key the destructor removes them
  // by.
  tab_->terminal.onConfirmPaste([this](const std::string& text) { return confirmPaste(text); }, this);
  tab_->terminal.onRemoteCopy([this](const term::ClipboardWrite& write) { remoteCopy(write); }, this);
  bookChanges_ = book_.listen([this] { update(); });
  workspaceChanges_ = workspace_.listen([this] { update(); });
  update();
}

// The tab and the frame clock can outlive the pane, so every callback on them that captures this
// has to be taken off here.
TerminalPane::~TerminalPane() {
  if (highlight_) highlight_->dispose();
  tab_->terminal.removeConfirmPaste(this);
  tab_->terminal.removeRemoteCopy(this);
  if (afterPaint_.connected()) afterPaint_.disconnect();
}

// A program on the server may set the clipboard (OSC 52: vim's and tmux's
// yank over SSH); the user is told, since what they paste next is not what
// they copied. Reading the clipboard is never possible from there.
void TerminalPane::remoteCopy(const term::ClipboardWrite& write) {
  if (write.clipboard) Gtk::Clipboard::get(GDK_SELECTION_CLIPBOARD)->set_text(write.text);
  if (write.primary) Gtk::Clipboard::get(GDK_SELECTION_PRIMARY)->set_text(write.text);
  message(*this, "A remote program copied text to the clipboard.");
}

double TerminalPane::size() const { return tab_->fontSize.value_or(defaultFontSize_); }

void TerminalPane::setActive(bool active) {
  // Worked out before active_ is overwritten: only a change from inactive to active asks for the
  // focus, so a repeated call does not pull it back.
  const bool becameActive = active && !active_;
  active_ = active;
  // Only the shown pane takes the keyboard.
  view_.set_can_focus(active);
  if (becameActive) focusAfterFrame();
}

void TerminalPane::setDefaultFontSize(double size) {
  // Shows only in a tab without a font size of its own, as size() prefers the tab's.
  defaultFontSize_ = size;
  update();
}

void TerminalPane::update() {
  view_.setReadOnly(!online());
  view_.setFontSize(size());
  const bool colors = workspace_.settings.commandColors;
  // update() runs on every change, so the provider is replaced only when the setting differs from
  // what is installed.
  if (colors != providerInstalled_) {
    providerInstalled_ = colors;
    // The provider captures the terminal, not the pane, as colouring needs nothing else.
    PhoneTerminal* terminal = &tab_->terminal;
    view_.setColorProvider(colors
                               ? TerminalView::ColorProvider([terminal](term::LineIndex first, term::LineIndex last) {
                                   return terminal->commandColors().desktopVisible(first, last);
                                 })
                               : TerminalView::ColorProvider());
  }
  tools_.update(online(), searching_);
  if (!find_) return;
  find_->box.set_visible(searching_);
  // matchIndex_ counts from zero and the label from one: index 4 of 5 matches reads "5/5".
  find_->counter.set_text(matches_.empty() ? "0/0"
                                           : std::to_string(matchIndex_ + 1) + "/" + std::to_string(matches_.size()));
  find_->previous.set_sensitive(!matches_.empty());
  find_->next.set_sensitive(!matches_.empty());
}

// Builds the bar on first use; until then update() stops before the find widgets. The closing
// update() shows or hides the new bar according to searching_.
TerminalPane::FindBar& TerminalPane::findBar() {
  if (find_) return *find_;
  find_ = std::make_unique<FindBar>();
  FindBar& bar = *find_;
  bar.box.get_style_context()->add_class("find-bar");
  bar.field.set_placeholder_text("Find in scrollback");
  bar.field.set_hexpand(true);
  bar.field.signal_changed().connect([this] { search(find_->field.get_text()); });
  // Connected ahead of the entry's own handler, so Escape and Enter are dealt with here. Enter is
  // consumed even with no matches.
  bar.field.signal_key_press_event().connect(
      [this](GdkEventKey* event) {
        if (event->keyval == GDK_KEY_Escape) {
          closeFind();
          return true;
        }
        if (event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter) {
          if (!matches_.empty()) step((event->state & GDK_SHIFT_MASK) ? -1 : 1);
          return true;
        }
        return false;
      },
      false);
  bar.counter.get_style_context()->add_class("find-counter");
  glyphButton(bar.previous, ChromeGlyph::chevronUp, "Previous match");
  glyphButton(bar.next, ChromeGlyph::chevronDown, "Next match");
  glyphButton(bar.close, ChromeGlyph::close, "Close search");
  bar.previous.signal_clicked().connect([this] { step(-1); });
  bar.next.signal_clicked().connect([this] { step(1); });
  bar.close.signal_clicked().connect([this] { closeFind(); });
  bar.box.pack_start(bar.field, Gtk::PACK_EXPAND_WIDGET);
  bar.box.pack_start(bar.counter, Gtk::PACK_SHRINK);
  bar.box.pack_start(bar.previous, Gtk::PACK_SHRINK);
  bar.box.pack_start(bar.next, Gtk::PACK_SHRINK);
  bar.box.pack_start(bar.close, Gtk::PACK_SHRINK);
  // The order matters: show_all skips a widget marked no-show-all, so the children are shown
  // before the mark. Afterwards a show_all on a parent cannot reveal the bar.
  bar.box.show_all();
  bar.box.set_no_show_all(true);
  bar.box.hide();
  pack_start(bar.box, Gtk::PACK_SHRINK);
  reorder_child(bar.box, 0);  // above the terminal
  update();
  return bar;
}

void TerminalPane::useTool(TerminalTool tool) {
  if (!active_) return;
  // Checked here as well as in the tool row, because onKey also calls this for Ctrl+Shift+F.
  if (!online() && !toolInfo(tool).usableOffline) return;
  switch (tool) {
    case TerminalTool::copy: refocusWhenDone(copy()); break;
    case TerminalTool::paste: refocusWhenDone(paste()); break;
    case TerminalTool::clear: sendShortcut(term::letterKey('l'), true); break;
    case TerminalTool::previous: sendShortcut(term::Key::up); break;
    case TerminalTool::interrupt: sendShortcut(term::letterKey('c'), true); break;
    case TerminalTool::find: openFind(); break;
  }
}

void TerminalPane::refocusWhenDone(Task<void> step) {
  // The pane and the watch are parameters, not captures: the coroutine's frame keeps its
  // parameters, while the lambda object is gone after this statement.
  [](TerminalPane& pane, Task<void> step, LifetimeWatch alive) -> Task<void> {
    Task<void> finished = settled(std::move(step));
    co_await finished;
    if (alive.alive()) pane.refocusTerminal();
  }(*this, std::move(step), lifetime_.watch());
}

void TerminalPane::sendShortcut(term::Key key, bool ctrl) {
  tab_->terminal.sendShortcut(key, ctrl);
  // Offset 0 is the newest output, as in restoreScroll(), not the top of the scrollback.
  if (view_.get_realized()) view_.scrollTo(0);
  if (view_.get_can_focus()) view_.grab_focus();
}

Task<void> TerminalPane::paste() {
  const LifetimeWatch alive = lifetime_.watch();
  // A reference of its own keeps the tab's terminal alive through both waits, even if the pane
  // goes away during the second.
  const std::shared_ptr<SessionTab> tab = tab_;
  Task<std::optional<std::string>> reading = clipboardText();
  const std::optional<std::string> text = co_await reading;
  if (!alive.alive() || !text || text->empty()) co_return;
  Task<void> pasting = tab->terminal.reviewAndPaste(*text);
  co_await pasting;
}

Task<void> TerminalPane::copy() {
  if (!tab_->controller.selection()) {
    message(*this, "Drag across terminal text to select it.");
    co_return;
  }
  Gtk::Clipboard::get()->set_text(tab_->controller.selectedText());
  message(*this, "Selection copied.");
}

Task<std::optional<bool>> TerminalPane::confirmPaste(std::string text) {
  auto* content = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  auto* warning = Gtk::make_managed<Gtk::Label>(tab_->host.endpoint.display() + "\nLine breaks can run commands.");
  warning->set_xalign(0);
  warning->set_line_wrap(true);
  warning->get_style_context()->add_class("dialog-body");
  // A label made this way takes plain text, so markup and underscores in the paste appear as they
  // are.
  auto* block = Gtk::make_managed<Gtk::Label>(text);
  block->set_xalign(0);
  block->set_selectable(true);
  block->set_line_wrap(true);
  // Lets a long run without blanks break inside a word, so that it does not force the dialog wide.
  block->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  block->set_margin_top(12);
  block->get_style_context()->add_class("paste-review");
  content->pack_start(*warning, Gtk::PACK_SHRINK);
  content->pack_start(*block, Gtk::PACK_SHRINK);
  content->show_all();
  Task<bool> asking = confirm(*this, "Send multiline paste?", *content, "Send paste");
  const bool send = co_await asking;
  co_return send;
}

void TerminalPane::search(const std::string& query) {
  matches_ = searchScrollback(tab_->terminal.model().buffer(), query);
  // Starts at the last match: five matches give index 4.
  matchIndex_ = matches_.empty() ? 0 : int(matches_.size()) - 1;
  reveal();
}

void TerminalPane::step(int delta) {
  if (matches_.empty()) return;
  const int count = int(matches_.size());
  // In C++ the remainder keeps the sign, hence the added count: of 5 matches, -1 from index 0
  // gives -1, then 4; +1 from index 4 gives 0.
  matchIndex_ = ((matchIndex_ + delta) % count + count) % count;
  reveal();
}

void TerminalPane::reveal() {
  // The previous match's highlight goes first, so at most one is held, and none when the search
  // finds nothing.
  if (highlight_) {
    highlight_->dispose();
    highlight_.reset();
  }
  if (!matches_.empty()) {
    const ScrollbackMatch& match = matches_[size_t(matchIndex_)];
    const term::Buffer& buffer = tab_->terminal.model().buffer();
    // A row that left the buffer since the search still counts, but cannot be shown.
    if (match.row < buffer.endLine()) {
      highlight_ = tab_->controller.highlight(buffer.createAnchor(match.row, match.startColumn),
                                              buffer.createAnchor(match.row, match.endColumn), kMatchColor);
      if (view_.get_realized()) {
        const auto scroll = view_.vadjustment();
        const double extent = std::max(0.0, scroll->get_upper() - scroll->get_page_size());
        // Puts the match in the middle of the page: row 100 at a line height of 20 with a page of
        // 400 scrolls to 1800. Row 3 would give -140 and is clamped to 0.
        scroll->set_value(
            std::clamp(match.row.value() * view_.lineHeight() - scroll->get_page_size() / 2, 0.0, extent));
      }
    }
  }
  view_.redraw();
  update();
}

void TerminalPane::openFind() {
  // Set before findBar(), whose update() reads it to show a new bar. It also keeps
  // refocusTerminal() from taking the focus out of the field.
  searching_ = true;
  update();
  findBar().field.grab_focus();
}

void TerminalPane::closeFind() {
  // Cleared before update(), which hides the bar by it. The query and matches_ stay, so the bar
  // reopens with the same counter.
  searching_ = false;
  if (highlight_) {
    highlight_->dispose();
    highlight_.reset();
  }
  view_.redraw();
  update();
  if (view_.get_can_focus()) view_.grab_focus();
}

bool TerminalPane::onKey(GdkEventKey* event) {
  const bool press = event->type == GDK_KEY_PRESS;
  // Leaves out Caps Lock and Num Lock, which would otherwise count as modifiers.
  const guint mods = event->state & gtk_accelerator_get_default_mod_mask();
  const bool ctrl = mods & GDK_CONTROL_MASK, shift = mods & GDK_SHIFT_MASK, alt = mods & GDK_MOD1_MASK;
  auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
  if (isTabKey(event->keyval) && window) {
    if (!press) return ctrl;
    if (ctrl) {
      // The exchange marks the key as held and returns the earlier state: the first press goes on
      // to switch tabs, and its repeats end here.
      if (std::exchange(CycleKey::of(*window).held, true)) return true;
      const auto& tabs = book_.tabs();
      if (tabs.empty()) return true;
      const auto at = std::find(tabs.begin(), tabs.end(), tab_);
      const int position = at == tabs.end() ? -1 : int(at - tabs.begin());
      const int count = int(tabs.size());
      // Wraps at both ends: of 3 tabs, forwards from 2 gives 0 and backwards from 0 gives 2. A tab
      // missing from the book has position -1, so forwards selects the first.
      const int next = ((position + (shift ? -1 : 1)) % count + count) % count;
      book_.select(tabs[size_t(next)]);
      return true;
    }
    return false;
  }
  // Tab belongs to the shell: Ctrl+F6 (Ctrl+Shift+F6 backwards) takes the
  // focus out of the terminal to the controls around it.
  if (event->keyval == GDK_KEY_F6 && ctrl && !alt && window) {
    // Acts on the press alone, but the release is consumed too, so the view's own key handling
    // sees neither.
    if (press) window->child_focus(shift ? Gtk::DIR_TAB_BACKWARD : Gtk::DIR_TAB_FORWARD);
    return true;
  }
  const bool primary = ctrl && shift && !alt;
  // Shift turns the key into its capital, so the comparison is made in lower case.
  const guint lower = gdk_keyval_to_lower(shortcutKeyval(event));
  if (primary && lower == GDK_KEY_f) {
    if (press) useTool(TerminalTool::find);
    return true;
  }
  const bool insert = event->keyval == GDK_KEY_Insert || event->keyval == GDK_KEY_KP_Insert;
  if ((primary && lower == GDK_KEY_v) || (shift && !ctrl && !alt && insert)) {
    // While offline the shortcut is still consumed, but nothing is pasted.
    if (press && online()) {
      Task<void> pasting = paste();
    }
    return true;
  }
  return false;
}

bool TerminalPane::onTouch(GdkEventTouch* event) {
  // GDK gives each finger its own sequence for as long as it touches, so the pointer serves as the
  // map's key.
  const void* id = event->sequence;
  switch (event->type) {
    case GDK_TOUCH_BEGIN: pointers_[id] = {event->x, event->y}; break;
    case GDK_TOUCH_UPDATE:
      if (auto known = pointers_.find(id); known != pointers_.end()) known->second = {event->x, event->y};
      break;
    case GDK_TOUCH_END:
    case GDK_TOUCH_CANCEL: pointers_.erase(id); break;
    default: return false;
  }
  pinch();
  // The view still gets the event, as pinching only watches the fingers.
  return false;
}

void TerminalPane::pinch() {
  // Only exactly two fingers pinch. Lifting one or adding a third drops the start, and the next
  // pair measures from its own distance and the size reached by then.
  if (pointers_.size() != 2) {
    pinchStart_.reset();
    return;
  }
  const auto& a = pointers_.begin()->second;
  const auto& b = std::next(pointers_.begin())->second;
  const double distance = std::hypot(a.first - b.first, a.second - b.second);
  if (!pinchStart_) {
    pinchStart_ = distance;
    pinchBase_ = size();
    return;
  }
  // Fingers that start almost together give no usable ratio.
  if (*pinchStart_ > 4) {
    // Scaled from the size at the start, not the last one, so rounding does not build up: base 12
    // with fingers going from 100 to 150 apart gives 18, within the limits.
    tab_->fontSize = std::clamp(pinchBase_ * distance / *pinchStart_, kMinFontSize, kMaxFontSize);
    update();
  }
}

void TerminalPane::onScrolled() {
  // Before the restore, or while hidden, a change comes from layout and would overwrite the saved
  // position.
  if (!scrollRestored_ || !view_.get_mapped()) return;
  const auto scroll = view_.vadjustment();
  tab_->scrollOffset = scroll->get_value();
  // Within 2 pixels of the end counts as following: with upper 1000 and page 400, a value of 599
  // follows and 590 does not.
  tab_->followOutput = scroll->get_upper() - scroll->get_page_size() - scroll->get_value() < 2;
}

void TerminalPane::on_map() {
  Gtk::Box::on_map();
  // The scroll range is known once the view has been laid out and painted.
  if (!scrollRestored_ && !afterPaint_.connected()) {
    // Connected after the toolkit's own paint handler: runs once it painted.
    afterPaint_ = view_.get_frame_clock()->signal_paint().connect(
        [this] {
          // Runs for one paint only. If the view is unmapped by then, restoreScroll() does nothing
          // and the next on_map() can connect again.
          afterPaint_.disconnect();
          restoreScroll();
        },
        true);
    view_.queue_draw();
  }
  if (active_) focusAfterFrame();
}

// Runs once the first frame has given the view its size: until then the
// scroll range is not known, and scroll changes are not the user's.
void TerminalPane::restoreScroll() {
  if (scrollRestored_ || !view_.get_mapped()) return;
  // Set before scrolling, since onScrolled() ignores everything until then.
  scrollRestored_ = true;
  const auto scroll = view_.vadjustment();
  if (followAtStart_) {
    view_.scrollTo(0);
  } else {
    const double extent = std::max(0.0, scroll->get_upper() - scroll->get_page_size());
    // The saved offset may lie beyond the present range if the text is shorter or the page taller
    // than before.
    scroll->set_value(std::clamp(tab_->scrollOffset, 0.0, extent));
  }
  // Called directly because set_value emits no signal when the value stays the same.
  onScrolled();
}

void TerminalPane::focusAfterFrame() {
  // The idle callback may run after the pane is destroyed, so the watch is tested before this is
  // used.
  Glib::signal_idle().connect_once([this, alive = lifetime_.watch()] {
    if (alive.alive()) refocusTerminal();
  });
}

void TerminalPane::refocusTerminal() {
  Gtk::Widget* top = get_toplevel();
  // For a widget outside any window get_toplevel() returns its topmost ancestor, hence the
  // get_is_toplevel() test. An open search or another page on top also keeps the focus.
  if (!top || !top->get_is_toplevel() || !active_ || searching_ || !pageIsCurrent()) return;
  view_.grab_focus();
}

bool TerminalPane::pageIsCurrent() {
  Navigator* navigator = Navigator::of(*this);
  if (!navigator) return true;
  Gtk::Widget& page = navigator->top();
  // The page may be the pane itself or a container somewhere above it.
  return &page == this || is_ancestor(page);
}

}  // namespace ostrel
