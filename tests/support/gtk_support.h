// Helpers for view tests (and the benchmarks that show views) on a private X
// server: GTK set up once with the program's fonts and theme, widget
// look-ups, real events dispatched through GTK, and offscreen drawing into
// Cairo image surfaces.
#pragma once

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/async/task.h"
#include "tests/support/main_loop_helpers.h"

namespace ostrel {
class TerminalView;
namespace term {
class Terminal;
}
}  // namespace ostrel

namespace ostrel::test {

// gtk_init, gtkmm and the bundled fonts from the source tree; the process
// ends when the fonts are missing, since every size would be off. Once.
void initGtkAndFonts();
// initGtkAndFonts and the program's theme. Once.
void initGtk();

class GtkTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { initGtk(); }
};

std::vector<Gtk::Widget*> descendants(Gtk::Widget& root);

template <class T>
std::vector<T*> all(Gtk::Widget& root) {
  std::vector<T*> out;
  for (Gtk::Widget* w : descendants(root)) {
    if (auto* t = dynamic_cast<T*>(w)) out.push_back(t);
  }
  return out;
}

// Texts of the labels under root that are shown (mapped), in tree order.
std::vector<std::string> shownTexts(Gtk::Widget& root);
// Whether a shown label under root reads text.
bool shows(Gtk::Widget& root, const std::string& text);
// Whether a shown label under root holds text somewhere in it.
bool showsContaining(Gtk::Widget& root, const std::string& text);
// Waits until a shown label under root reads text; whether one did.
bool showing(Gtk::Widget& root, const std::string& text, std::chrono::seconds guard = std::chrono::seconds(20));
Gtk::Button* buttonLabelled(Gtk::Widget& root, const std::string& label);
// The shown button under root whose tooltip is tooltip (an icon button), or null.
Gtk::Button* buttonWithTooltip(Gtk::Widget& root, const std::string& tooltip);
// The entry under root whose accessible name is name (its field's label), or null.
Gtk::Entry* entryNamed(Gtk::Widget& root, const std::string& name);

// A key press (and release) of keyval with the modifier state (GdkModifierType
// bits), delivered to window as the X server would deliver it. keycode: the
// key that made it (0: the key the keymap has for keyval), for a layout the
// keymap does not have.
void sendKey(Gtk::Window& window, unsigned keyval, unsigned modifiers = 0, unsigned keycode = 0);
// Types text (ASCII) key by key, as the user would.
void typeText(Gtk::Window& window, const std::string& text);
// Tab, or Shift+Tab when backward.
void sendTab(Gtk::Window& window, bool backward = false);
// One key event: a press alone is what a held key repeats.
void sendKeyEvent(Gtk::Window& window, GdkEventType type, unsigned keyval, unsigned modifiers = 0,
                  unsigned keycode = 0);
// The key the keymap has for keyval, or 0.
unsigned keycodeOf(unsigned keyval);
// A primary button press at (x, y) of window's own coordinates.
void pressOn(Gtk::Window& window, double x, double y);
// A primary-button click on the middle of widget, sent through the X server
// (XTest) as a user's pointer sends it, so it reaches whatever is on top
// there. Fails the test when widget is not shown.
void tap(Gtk::Widget& widget);
// A drag with the primary button from the middle of from to the middle of
// to, through XTest as a user's pointer makes it (press, moves in steps,
// release), running the main loop between the steps so that GTK starts the
// drag and the drop reaches whatever window is under the pointer (XDND).
// Fails the test when either is not shown.
void dragTo(Gtk::Widget& from, Gtk::Widget& to);
// The keyboard focus coming to window, as a window manager gives it to a
// window it shows (a private X server without one never does).
void sendFocusIn(Gtk::Window& window);
// The window manager's close request.
void sendDelete(Gtk::Window& window);

// Shows view in window, sized for columns x rows cells and the view's
// insets, and runs the main loop until the view is mapped and model (the
// view's terminal) has that size; false when that does not come.
bool showCells(Gtk::Window& window, TerminalView& view, const term::Terminal& model, int columns, int rows);

// The newest open dialog; fails the test when there is none.
Gtk::Window& newestDialog();
// Waits for a shown dialog with a label that reads text; null when none comes.
Gtk::Window* dialogShowing(const std::string& text, std::chrono::seconds guard = std::chrono::seconds(20));
// Texts of the shown labels under root that carry styleClass, in tree order.
std::vector<std::string> labelsWithClass(Gtk::Widget& root, const char* styleClass);
// Clicks the button labelled label under dialog; fails the test when there is none.
void click(Gtk::Widget& dialog, const std::string& label);

// A dialog's answer; a dialog that never answers fails the test.
template <class T>
T answerOf(const Task<T>& task) {
  if (!runUntil([&] { return task.ready(); }, std::chrono::seconds(5))) {
    ADD_FAILURE() << "no answer";
    return T{};
  }
  return task.get();
}

// Runs the main loop until the next frame of widget's window is painted:
// styles and layout are then up to date with what changed before. Fails the
// test when no frame comes.
void nextFrame(Gtk::Widget& widget);
// Draws widget (realized and allocated) into a new image of its size.
Cairo::RefPtr<Cairo::ImageSurface> drawWidget(Gtk::Widget& widget);
// Runs paint on a new transparent w x h image.
Cairo::RefPtr<Cairo::ImageSurface> drawImage(int w, int h,
                                             const std::function<void(const Cairo::RefPtr<Cairo::Context>&)>& paint);
// The premultiplied ARGB pixel at (x, y).
std::uint32_t pixelAt(const Cairo::RefPtr<Cairo::ImageSurface>& image, int x, int y);
// What the X server shows of window's area now, its frame included, and
// window's size there.
Glib::RefPtr<Gdk::Pixbuf> screenOf(Gtk::Window& window);
// The opaque ARGB pixel at (x, y) of a screen image.
std::uint32_t pixelAt(const Glib::RefPtr<Gdk::Pixbuf>& image, int x, int y);

}  // namespace ostrel::test
