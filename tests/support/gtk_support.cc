/*
 * Drives real GTK widgets from a test and reads back what they show. The look-ups filter one walk
 * of the widget tree, descendants(), and the waiting ones repeat such a look-up inside runUntil()
 * until it succeeds or the guard expires. Input takes one of two routes: events built by hand and
 * given straight to GTK, whose handlers have run when the call returns, or XTest input that
 * travels through the X server and needs the main loop to arrive. GTK has to be set up first, and
 * a window realized before events are sent to it. Pixels are read either from offscreen drawings
 * or from the screen itself.
 */
#include "tests/support/gtk_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "terminal/terminal.h"
#include "ui/appearance.h"
#include "ui/assets.h"
#include "ui/common.h"
#include "ui/terminal/terminal_view.h"

// Last: Xlib's macros (CursorShape, None, Status) would break the headers above.
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace ostrel::test {

void initGtkAndFonts() {
  static bool done = false;
  if (done) return;
  done = true;
  gtk_init(nullptr, nullptr);
  // Without a Gtk::Main or Gtk::Application object, this call sets up the type tables that
  // Glib::wrap needs to give C widgets their gtkmm classes.
  Gtk::Main::init_gtkmm_internals();
  setAssetRoot(OSTREL_SOURCE_ASSETS);
  if (!registerAppFonts()) {
    std::fprintf(stderr, "the bundled fonts are missing under %s\n", OSTREL_SOURCE_ASSETS);
    std::exit(1);
  }
}

void initGtk() {
  static bool done = false;
  if (done) return;
  done = true;
  initGtkAndFonts();
  applyAppTheme();
}

// Walks level by level, with out serving as both queue and result: root first, then its children,
// then theirs. With children a and b, and c inside a, the result is root, a, b, c. The loop goes
// by index because the callback appends to out while it is being walked, which would invalidate
// iterators. The pointers own nothing and last only as long as the widgets.
std::vector<Gtk::Widget*> descendants(Gtk::Widget& root) {
  std::vector<Gtk::Widget*> out{&root};
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (auto* container = dynamic_cast<Gtk::Container*>(out[i])) {
      // forall: internal children too (a dialog's content area, a button's label).
      gtk_container_forall(
          container->gobj(),
          [](GtkWidget* child, gpointer list) {
            static_cast<std::vector<Gtk::Widget*>*>(list)->push_back(Glib::wrap(child));
          },
          &out);
    }
  }
  return out;
}

// Only mapped labels count, so text on a hidden page is left out although descendants() finds its
// label.
std::vector<std::string> shownTexts(Gtk::Widget& root) {
  std::vector<std::string> out;
  for (Gtk::Label* label : all<Gtk::Label>(root)) {
    if (label->get_mapped()) out.push_back(label->get_text());
  }
  return out;
}

bool shows(Gtk::Widget& root, const std::string& text) {
  const auto texts = shownTexts(root);
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Searches for text as bytes; an empty text matches as soon as one label is shown.
bool showsContaining(Gtk::Widget& root, const std::string& text) {
  const auto texts = shownTexts(root);
  return std::any_of(texts.begin(), texts.end(),
                     [&](const std::string& t) { return t.find(text) != std::string::npos; });
}

// Takes the first match in the order of descendants() and does not ask whether the entry is
// mapped, so one on a hidden page can be returned.
Gtk::Entry* entryNamed(Gtk::Widget& root, const std::string& name) {
  for (Gtk::Entry* entry : all<Gtk::Entry>(root)) {
    if (entry->get_accessible() && entry->get_accessible()->get_name() == name) return entry;
  }
  return nullptr;
}

// Like entryNamed(), this also finds buttons that are not mapped, whereas buttonWithTooltip()
// skips them.
Gtk::Button* buttonLabelled(Gtk::Widget& root, const std::string& label) {
  for (Gtk::Button* button : all<Gtk::Button>(root)) {
    if (button->get_label() == label) return button;
  }
  return nullptr;
}

bool showCells(Gtk::Window& window, TerminalView& view, const term::Terminal& model, int columns, int rows) {
  const TerminalInsets& in = view.insets();
  // The default size only decides a window's first size, so it is set before show_all(). The model
  // gets its size later, from the layout, hence the wait below.
  window.set_default_size(in.left + in.right + int(columns * view.cellWidth()),
                          in.top + in.bottom + int(rows * view.lineHeight()));
  window.add(view);
  window.show_all();
  return runUntil([&] { return model.columns() == columns && model.rows() == rows && view.get_mapped(); });
}

Gtk::Window& newestDialog() {
  const auto dialogs = openDialogs();
  // An exception, because the gtest ASSERT macros cannot be used in a function that returns a
  // reference; gtest reports it as a failure of the test.
  if (dialogs.empty()) throw std::runtime_error("no dialog is open");
  return *dialogs.back();
}

bool showing(Gtk::Widget& root, const std::string& text, std::chrono::seconds guard) {
  return runUntil([&] { return shows(root, text); }, guard);
}

Gtk::Button* buttonWithTooltip(Gtk::Widget& root, const std::string& tooltip) {
  for (Gtk::Button* button : all<Gtk::Button>(root)) {
    if (button->get_mapped() && button->get_tooltip_text() == tooltip) return button;
  }
  return nullptr;
}

// The result of runUntil() can be ignored, since found stays null when time runs out. The inner
// loop does not stop at a match, so of several matching dialogs the last in the order of
// openDialogs() is returned.
Gtk::Window* dialogShowing(const std::string& text, std::chrono::seconds guard) {
  Gtk::Window* found = nullptr;
  runUntil(
      [&] {
        for (Gtk::Window* dialog : openDialogs()) {
          if (dialog->get_mapped() && shows(*dialog, text)) found = dialog;
        }
        return found != nullptr;
      },
      guard);
  return found;
}

namespace {

GdkDevice* pointer() { return gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())); }
GdkDevice* keyboard() { return gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())); }

// Handlers run inside gtk_main_do_event(). Freeing the event also drops a reference to its window,
// which is why the senders below store the window with g_object_ref(); without it the window would
// lose a reference it still needs.
void dispatch(GdkEvent* event) {
  gtk_main_do_event(event);
  gdk_event_free(event);
}

}  // namespace

unsigned keycodeOf(unsigned keyval) {
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval, &keys, &count);
  // Takes the first key listed, whatever shift level it needs: 'a' and 'A' usually give the same
  // keycode, and the modifier state is left to the caller.
  const unsigned code = count > 0 ? keys[0].keycode : 0;
  g_free(keys);
  return code;
}

void sendKeyEvent(Gtk::Window& window, GdkEventType type, unsigned keyval, unsigned modifiers, unsigned keycode) {
  const auto code = static_cast<guint16>(keycode ? keycode : keycodeOf(keyval));
  GdkEvent* event = gdk_event_new(type);
  event->key.window = GDK_WINDOW(g_object_ref(window.get_window()->gobj()));
  event->key.send_event = TRUE;
  event->key.time = GDK_CURRENT_TIME;
  event->key.keyval = keyval;
  event->key.state = modifiers;
  event->key.hardware_keycode = code;
  gdk_event_set_device(event, keyboard());
  dispatch(event);
}

void sendKey(Gtk::Window& window, unsigned keyval, unsigned modifiers, unsigned keycode) {
  sendKeyEvent(window, GDK_KEY_PRESS, keyval, modifiers, keycode);
  sendKeyEvent(window, GDK_KEY_RELEASE, keyval, modifiers, keycode);
}

void typeText(Gtk::Window& window, const std::string& text) {
  // An upper-case letter is sent as its own keyval, with no shift bit in the state.
  for (char c : text) sendKey(window, gdk_unicode_to_keyval(static_cast<unsigned char>(c)));
}

void sendTab(Gtk::Window& window, bool backward) {
  if (backward) {
    // X reports Shift+Tab as the keyval ISO_Left_Tab, which GTK binds to moving the focus back.
    // The physical key is still Tab, so its keycode is passed explicitly.
    sendKey(window, GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK, keycodeOf(GDK_KEY_Tab));
  } else {
    sendKey(window, GDK_KEY_Tab);
  }
}

// Sends the release too, so this is a whole click. It goes to the toplevel's own GdkWindow, not to
// a child's window at that point; tap() is the one that lets the X server find the target.
void pressOn(Gtk::Window& window, double x, double y) {
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->button.window = GDK_WINDOW(g_object_ref(window.get_window()->gobj()));
    event->button.send_event = TRUE;
    event->button.time = GDK_CURRENT_TIME;
    event->button.x = x;
    event->button.y = y;
    event->button.button = 1;
    gdk_event_set_device(event, pointer());
    dispatch(event);
  }
}

// Works out where the middle of widget is on the screen, once it is laid out, settled and scrolled
// into view, and clicks there. The click is only sent when this returns: the caller has to run the
// main loop before looking for its effect. A failed ASSERT leaves only this function, so the
// calling test goes on unless it checks for the failure.
void tap(Gtk::Widget& widget) {
  // A widget just made is shown before its first layout gives it a place.
  ASSERT_TRUE(runUntil([&] { return widget.get_mapped() && widget.get_allocated_width() > 1; })) << "not shown";
  // While a page slides in, it is drawn away from where its layout puts it.
  for (Gtk::Widget* above = widget.get_parent(); above; above = above->get_parent()) {
    if (auto* stack = dynamic_cast<Gtk::Stack*>(above)) {
      ASSERT_TRUE(runUntil([&] { return !stack->get_transition_running(); })) << "a page never settled";
    }
  }
  // Scrolled out of sight, it is scrolled to, as a user would.
  for (Gtk::Widget* above = widget.get_parent(); above; above = above->get_parent()) {
    auto* scroller = dynamic_cast<Gtk::ScrolledWindow*>(above);
    if (!scroller || !scroller->get_child()) continue;
    int x = 0, y = 0;
    if (!widget.translate_coordinates(*scroller->get_child(), 0, 0, x, y)) continue;
    // at is measured from the edge of the visible page. A widget wholly in view leaves the scroll
    // position alone; otherwise it is centred as far as the range allows. With value 0, page 400,
    // at 900 and size 40 the target is 0 + 900 - 180 = 720, which puts the widget at 180; if upper
    // is 1000, the clamp stops at 600 and it lands at 300.
    const auto bring = [](const Glib::RefPtr<Gtk::Adjustment>& adjustment, int at, int size) {
      const double page = adjustment->get_page_size();
      if (at >= 0 && at + size <= page) return;
      const double target = adjustment->get_value() + at - (page - size) / 2;
      adjustment->set_value(std::clamp(target, adjustment->get_lower(), adjustment->get_upper() - page));
    };
    bring(scroller->get_vadjustment(), y, widget.get_allocated_height());
    bring(scroller->get_hadjustment(), x, widget.get_allocated_width());
    // The new scroll position has to be laid out before the next outer scroller, and the final
    // click position, are measured.
    nextFrame(widget);
  }
  Gtk::Widget* top = widget.get_toplevel();
  const Gtk::Allocation area = widget.get_allocation();
  int x = 0, y = 0;
  ASSERT_TRUE(widget.translate_coordinates(*top, area.get_width() / 2, area.get_height() / 2, x, y));
  int originX = 0, originY = 0;
  top->get_window()->get_origin(originX, originY);
  // GDK's own simulation sends core events, which GTK's XInput 2 handling
  // never sees; XTest goes through the server's input devices.
  Display* display = gdk_x11_display_get_xdisplay(top->get_display()->gobj());
  // XTest button events carry no position and happen where the pointer is, so the move comes
  // first.
  XTestFakeMotionEvent(display, -1, originX + x, originY + y, CurrentTime);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XFlush(display);
}

namespace {

// Where the middle of widget is on the screen.
bool screenMiddle(Gtk::Widget& widget, int& x, int& y) {
  Gtk::Widget* top = widget.get_toplevel();
  const Gtk::Allocation area = widget.get_allocation();
  if (!widget.translate_coordinates(*top, area.get_width() / 2, area.get_height() / 2, x, y)) return false;
  int originX = 0, originY = 0;
  top->get_window()->get_origin(originX, originY);
  x += originX;
  y += originY;
  return true;
}

// Lets the X server deliver what was sent and GTK handle it.
void pump(Display* display) {
  // XSync makes the server process the requests sent so far, and False keeps the resulting events
  // queued for GTK. The pauses leave time for follow-up messages, such as those of a drag, to
  // arrive between rounds. It is a fixed wait of at least 6 ms, not a wait for a result.
  XSync(display, False);
  for (int i = 0; i < 3; ++i) {
    while (Gtk::Main::events_pending()) Gtk::Main::iteration(false);
    g_usleep(2000);
  }
}

}  // namespace

// Both middles are measured before the press, so a layout that shifts during the drag is not
// followed. Nothing is scrolled here, unlike in tap(): both widgets must already be in sight.
void dragTo(Gtk::Widget& from, Gtk::Widget& to) {
  for (Gtk::Widget* w : {&from, &to}) {
    ASSERT_TRUE(runUntil([&] { return w->get_mapped() && w->get_allocated_width() > 1; })) << "not shown";
  }
  int fromX = 0, fromY = 0, toX = 0, toY = 0;
  ASSERT_TRUE(screenMiddle(from, fromX, fromY));
  ASSERT_TRUE(screenMiddle(to, toX, toY));
  Display* display = gdk_x11_display_get_xdisplay(from.get_display()->gobj());
  XTestFakeMotionEvent(display, -1, fromX, fromY, CurrentTime);
  pump(display);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  pump(display);
  constexpr int kSteps = 24;
  for (int step = 1; step <= kSteps; ++step) {
    // GTK starts a drag only after the pointer has moved some distance with the button held, hence
    // many small moves. Multiplying before dividing keeps the steps even and ends exactly on the
    // target: from 100 to 340, step 1 gives 110 and step 24 gives 340.
    XTestFakeMotionEvent(display, -1, fromX + (toX - fromX) * step / kSteps, fromY + (toY - fromY) * step / kSteps,
                         CurrentTime);
    pump(display);
  }
  // A last move on the target, so it has a position to accept before the drop.
  XTestFakeMotionEvent(display, -1, toX + 1, toY + 1, CurrentTime);
  pump(display);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  pump(display);
}

// Only GTK is told of the focus; the X server's own input focus does not change.
void sendFocusIn(Gtk::Window& window) {
  GdkEvent* event = gdk_event_new(GDK_FOCUS_CHANGE);
  event->focus_change.window = GDK_WINDOW(g_object_ref(window.get_window()->gobj()));
  event->focus_change.send_event = TRUE;
  event->focus_change.in = TRUE;
  gdk_event_set_device(event, keyboard());
  dispatch(event);
}

// GTK destroys the window when no delete-event handler returns true, so window may be gone from
// the screen afterwards.
void sendDelete(Gtk::Window& window) {
  GdkEvent* event = gdk_event_new(GDK_DELETE);
  event->any.window = GDK_WINDOW(g_object_ref(window.get_window()->gobj()));
  event->any.send_event = TRUE;
  dispatch(event);
}

void nextFrame(Gtk::Widget& widget) {
  GdkFrameClock* clock = gtk_widget_get_frame_clock(widget.gobj());
  ASSERT_NE(clock, nullptr) << "not shown";
  bool painted = false;
  const gulong handler =
      g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](bool* done) { *done = true; }), &painted);
  widget.queue_draw();
  // EXPECT rather than ASSERT, so that a timeout still reaches the disconnect below: the handler
  // holds the address of the local painted and must not outlive this call.
  EXPECT_TRUE(runUntil([&] { return painted; }, std::chrono::seconds(10))) << "no frame painted";
  g_signal_handler_disconnect(clock, handler);
}

Cairo::RefPtr<Cairo::ImageSurface> drawWidget(Gtk::Widget& widget) {
  auto image =
      Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, widget.get_allocated_width(), widget.get_allocated_height());
  auto cr = Cairo::Context::create(image);
  gtk_widget_draw(widget.gobj(), cr->cobj());
  image->flush();
  return image;
}

Cairo::RefPtr<Cairo::ImageSurface> drawImage(int w, int h,
                                             const std::function<void(const Cairo::RefPtr<Cairo::Context>&)>& paint) {
  auto image = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, w, h);
  // The context is a temporary that is released after paint returns, unless paint keeps it; the
  // flush then makes the pixels ready for pixelAt().
  paint(Cairo::Context::create(image));
  image->flush();
  return image;
}

std::uint32_t pixelAt(const Cairo::RefPtr<Cairo::ImageSurface>& image, int x, int y) {
  // The stride counts bytes, so the row is found before the cast to 32-bit pixels. x and y are not
  // checked and must lie within the image.
  const auto* row = reinterpret_cast<const std::uint32_t*>(image->get_data() + y * image->get_stride());
  return row[x];
}

Glib::RefPtr<Gdk::Pixbuf> screenOf(Gtk::Window& window) {
  const Glib::RefPtr<Gdk::Window> own = window.get_window();
  int x = 0, y = 0;
  own->get_origin(x, y);
  // Copied from the root window, so whatever covers the window is in the picture too.
  GdkPixbuf* image =
      gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, own->get_width(), own->get_height());
  if (!image) throw std::runtime_error("the window is not on the screen");
  return Glib::wrap(image);
}

std::uint32_t pixelAt(const Glib::RefPtr<Gdk::Pixbuf>& image, int x, int y) {
  // A pixbuf stores red, green and blue as separate bytes, 3 or 4 to a pixel, and the alpha byte,
  // if there is one, is ignored. Bytes 12 34 56 (hex) give 0xFF123456.
  const guint8* at = image->get_pixels() + y * image->get_rowstride() + x * image->get_n_channels();
  return 0xFF000000u | (std::uint32_t(at[0]) << 16) | (std::uint32_t(at[1]) << 8) | at[2];
}

std::vector<std::string> labelsWithClass(Gtk::Widget& root, const char* styleClass) {
  std::vector<std::string> out;
  for (Gtk::Label* label : all<Gtk::Label>(root)) {
    if (label->get_mapped() && label->get_style_context()->has_class(styleClass)) out.push_back(label->get_text());
  }
  return out;
}

void click(Gtk::Widget& dialog, const std::string& label) {
  Gtk::Button* button = buttonLabelled(dialog, label);
  ASSERT_NE(button, nullptr) << label;
  // Emits the signal directly, with no pointer involved, so it works on a covered or unmapped
  // button and the handlers have run on return. Use tap() to test that a user can reach the
  // button.
  button->clicked();
}

}  // namespace ostrel::test
