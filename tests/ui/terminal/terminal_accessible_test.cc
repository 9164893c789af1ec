// The terminal view's accessible, read in the process through ATK as the
// accessibility bridge reads it: role, name, the text of screen and
// scrollback, the caret at the cursor, the events a flood of output sends
// (one batch per frame) and the selection. The bus itself is proven by the
// AT-SPI walk of the program (tests/program/a11y_walk_test.cc).
#include <gtest/gtest.h>

#include <atk/atk.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/sessions/phone_terminal.h"
#include "terminal/controller.h"
#include "tests/support/gtk_support.h"
#include "ui/terminal/terminal_view.h"

namespace ostrel {
namespace {

constexpr int kColumns = 30;
constexpr int kRows = 5;

struct Event {
  std::string kind;
  int position, length;
  std::string text;
};

// Every text event of every accessible, as a listening screen reader gets them.
class Events {
 public:
  Events() {
    // The interface's signals exist once a class implements it.
    g_type_class_unref(g_type_class_ref(ATK_TYPE_NO_OP_OBJECT));
    for (const char* kind : {"Gtk:AtkText:text-insert", "Gtk:AtkText:text-remove", "Gtk:AtkText:text-caret-moved"}) {
      ids_.push_back(atk_add_global_event_listener(heard, kind));
    }
    current() = this;
  }
  ~Events() {
    for (guint id : ids_) atk_remove_global_event_listener(id);
    current() = nullptr;
  }
  std::vector<Event> take() { return std::exchange(events_, {}); }

 private:
  static Events*& current() {
    static Events* listening = nullptr;
    return listening;
  }
  static gboolean heard(GSignalInvocationHint* hint, guint count, const GValue* values, gpointer) {
    if (!current()) return TRUE;
    GSignalQuery query;
    g_signal_query(hint->signal_id, &query);
    Event e{query.signal_name, count > 1 ? g_value_get_int(&values[1]) : 0, count > 2 ? g_value_get_int(&values[2]) : 0,
            count > 3 && G_VALUE_HOLDS_STRING(&values[3]) ? g_value_get_string(&values[3]) : ""};
    current()->events_.push_back(e);
    return TRUE;
  }
  std::vector<guint> ids_;
  std::vector<Event> events_;
};

std::string owned(gchar* text) {
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

class TerminalAccessibleTest : public test::GtkTest {
 protected:
  void SetUp() override {
    view_ = std::make_unique<TerminalView>(terminal_, controller_);
    ASSERT_TRUE(test::showCells(window_, *view_, terminal_.model(), kColumns, kRows));
    accessible_ = gtk_widget_get_accessible(GTK_WIDGET(view_->gobj()));
    ASSERT_TRUE(ATK_IS_TEXT(accessible_));
    text_ = ATK_TEXT(accessible_);
  }
  void TearDown() override {
    window_.remove();
    view_.reset();
  }

  // Output, then the frame that reports it.
  void write(const std::string& bytes) {
    terminal_.write(bytes);
    frame();
  }
  // Two frames: the first may have begun before the output arrived.
  void frame() {
    for (int i = 0; i < 2; ++i) paint();
  }
  void paint() {
    bool painted = false;
    auto* clock = gtk_widget_get_frame_clock(GTK_WIDGET(view_->gobj()));
    const gulong id = g_signal_connect(
        clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer done) { *static_cast<bool*>(done) = true; }),
        &painted);
    gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_PAINT);
    test::runUntil([&] { return painted; });
    g_signal_handler_disconnect(clock, id);
  }
  std::string all() { return owned(atk_text_get_text(text_, 0, -1)); }
  // The events applied in order to `before`, as a client keeping the text does.
  static std::string applied(const std::string& before, const std::vector<Event>& events) {
    std::u32string mirror;
    for (const char* p = before.c_str(); *p; p = g_utf8_next_char(p)) mirror.push_back(g_utf8_get_char(p));
    for (const Event& e : events) {
      std::u32string text;
      for (const char* p = e.text.c_str(); *p; p = g_utf8_next_char(p)) text.push_back(g_utf8_get_char(p));
      if (e.kind == "text-remove") {
        EXPECT_EQ(mirror.substr(size_t(e.position), size_t(e.length)), text);
        mirror.erase(size_t(e.position), std::min(mirror.size(), size_t(e.length)));
      } else if (e.kind == "text-insert") {
        EXPECT_EQ(int(text.size()), e.length);
        mirror.insert(std::min(mirror.size(), size_t(e.position)), text);
      }
    }
    std::string mirrored;
    for (char32_t c : mirror) {
      char bytes[6];
      mirrored.append(bytes, size_t(g_unichar_to_utf8(gunichar(c), bytes)));
    }
    return mirrored;
  }
  std::string lineAt(int offset) {
    int start = 0, end = 0;
    return owned(atk_text_get_string_at_offset(text_, offset, ATK_TEXT_GRANULARITY_LINE, &start, &end));
  }

  PhoneTerminal terminal_;
  term::TerminalController controller_{terminal_.model()};
  std::unique_ptr<TerminalView> view_;
  Gtk::Window window_;
  AtkObject* accessible_ = nullptr;
  AtkText* text_ = nullptr;
};

TEST_F(TerminalAccessibleTest, IsAFocusableTerminalNamedByItsTitle) {
  EXPECT_EQ(atk_object_get_role(accessible_), ATK_ROLE_TERMINAL);
  EXPECT_STREQ(atk_object_get_name(accessible_), "Terminal");
  AtkStateSet* states = atk_object_ref_state_set(accessible_);
  EXPECT_TRUE(atk_state_set_contains_state(states, ATK_STATE_FOCUSABLE));
  EXPECT_TRUE(atk_state_set_contains_state(states, ATK_STATE_MULTI_LINE));
  EXPECT_TRUE(atk_state_set_contains_state(states, ATK_STATE_EDITABLE));
  g_object_unref(states);
  write("\x1b]2;deploy@web-01: ~\x07");
  EXPECT_STREQ(atk_object_get_name(accessible_), "deploy@web-01: ~");
}

TEST_F(TerminalAccessibleTest, ReadsTheScreenAndTheScrollbackWithTheCaretAtTheCursor) {
  write("first\r\nsecond line\r\n$ ");
  EXPECT_EQ(all(), "first\nsecond line\n$ \n\n");
  EXPECT_EQ(atk_text_get_character_count(text_), int(g_utf8_strlen(all().c_str(), -1)));
  const int caret = atk_text_get_caret_offset(text_);
  EXPECT_EQ(caret, 20);  // after "$ ", where the cursor stands
  EXPECT_EQ(lineAt(caret), "$ \n");
  EXPECT_EQ(lineAt(7), "second line\n");
  int start = 0, end = 0;
  EXPECT_EQ(owned(atk_text_get_string_at_offset(text_, 9, ATK_TEXT_GRANULARITY_WORD, &start, &end)), "second ");
  EXPECT_EQ(atk_text_get_character_at_offset(text_, 1), gunichar('i'));

  // Wide characters and combining marks count as the characters they are.
  write("\xe6\x97\xa5\xe6\x9c\xac e\xcc\x81");
  EXPECT_EQ(lineAt(atk_text_get_caret_offset(text_)), "$ \xe6\x97\xa5\xe6\x9c\xac e\xcc\x81\n");

  // Lines scrolled off the screen stay readable until the scrollback drops them.
  std::string lines;
  for (int i = 0; i < 8; ++i) lines += "\r\nline " + std::to_string(i);
  write(lines);
  const std::string text = all();
  EXPECT_EQ(text.rfind("first\nsecond line\n", 0), 0u) << text;
  EXPECT_NE(text.find("line 7"), std::string::npos);
  EXPECT_EQ(lineAt(atk_text_get_caret_offset(text_)), "line 7");
}

TEST_F(TerminalAccessibleTest, AFloodArrivesAsOneBatchPerFrame) {
  // Until a client reads the text nothing is copied, and nobody is told.
  Events events;
  write("$ ");
  EXPECT_TRUE(events.take().empty());
  EXPECT_EQ(all(), "$ \n\n\n\n");
  std::string flood;
  for (int i = 0; i < 2000; ++i) flood += "output " + std::to_string(i) + "\r\n";
  flood += "$ ";
  write(flood);
  const std::vector<Event> heard = events.take();
  int inserts = 0;
  for (const Event& e : heard) inserts += e.kind == "text-insert";
  EXPECT_LE(inserts, 2) << heard.size() << " events";
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.back().kind, "text-caret-moved");
  EXPECT_EQ(heard.back().position, atk_text_get_caret_offset(text_));

  // Applied in order to the text before them, the events give the text after.
  const std::string before = all();
  write("echo hi\r\nhi\r\n$ ");
  EXPECT_EQ(applied(before, events.take()), all());
  EXPECT_NE(all().find("echo hi\nhi\n$ "), std::string::npos);
}

// A tab in the background keeps no copy of its text and tells nothing of
// its output; shown again, its text is the model's once read, and the
// events told on the way keep a client's copy right.
TEST_F(TerminalAccessibleTest, AViewOutOfSightHoldsNoTextUntilShown) {
  write("$ ls\r\nfirst");
  const std::string shown = all();
  Events events;
  view_->hide();
  frame();
  EXPECT_EQ(all(), shown) << "no output, no change";

  std::string flood;
  for (int i = 0; i < 300; ++i) flood += "hidden " + std::to_string(i) + " \u00e9\u20ac\U0001F600\r\n";
  write(flood);
  EXPECT_EQ(atk_text_get_character_count(text_), 0);
  std::vector<Event> heard = events.take();
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(applied(shown, heard), "");
  write("more\r\n$ ");
  EXPECT_TRUE(events.take().empty()) << "nothing told while out of sight";

  view_->show();
  ASSERT_TRUE(test::runUntil([&] { return view_->get_mapped(); }));
  frame();
  EXPECT_NE(all().find("hidden 299 \u00e9\u20ac\U0001F600\nmore\n$ "), std::string::npos);
  EXPECT_EQ(atk_text_get_character_count(text_), g_utf8_strlen(all().c_str(), -1));
  EXPECT_EQ(lineAt(atk_text_get_caret_offset(text_)), "$ ");
  const std::string read = all();
  events.take();
  write("ls\r\n$ ");
  heard = events.take();
  EXPECT_EQ(applied(read, heard), all());
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.back().kind, "text-caret-moved");
}

TEST_F(TerminalAccessibleTest, SharesTheViewsSelection) {
  write("alpha beta\r\ngamma");
  EXPECT_EQ(atk_text_get_n_selections(text_), 0);
  ASSERT_TRUE(atk_text_set_selection(text_, 0, 6, 13));
  EXPECT_EQ(controller_.selectedText(), "beta\nga");
  int start = 0, end = 0;
  EXPECT_EQ(owned(atk_text_get_selection(text_, 0, &start, &end)), "beta\nga");
  EXPECT_EQ(start, 6);
  EXPECT_EQ(end, 13);
  EXPECT_TRUE(atk_text_remove_selection(text_, 0));
  EXPECT_FALSE(controller_.selection().has_value());
}

TEST_F(TerminalAccessibleTest, PlacesCharactersOnTheirCells) {
  write("ab\r\ncd");
  int x = 0, y = 0, w = 0, h = 0;
  atk_text_get_character_extents(text_, 4, &x, &y, &w, &h, ATK_XY_WINDOW);  // 'd'
  EXPECT_EQ(w, int(view_->cellWidth()));
  EXPECT_EQ(h, int(view_->lineHeight()));
  EXPECT_EQ(atk_text_get_offset_at_point(text_, x + 1, y + 1, ATK_XY_WINDOW), 4);
}

// An assistive tool may hold the accessible after the tab closed: it keeps
// the last text and refuses what needs the view.
TEST_F(TerminalAccessibleTest, OutlivesItsView) {
  write("bye");
  EXPECT_EQ(all(), "bye\n\n\n\n");
  g_object_ref(accessible_);
  window_.remove();
  view_.reset();
  EXPECT_EQ(all(), "bye\n\n\n\n");
  EXPECT_EQ(atk_text_get_n_selections(text_), 0);
  EXPECT_FALSE(atk_text_set_selection(text_, 0, 0, 2));
  int x = 0, y = 0, w = 0, h = 0;
  atk_text_get_character_extents(text_, 0, &x, &y, &w, &h, ATK_XY_WINDOW);
  EXPECT_LT(x, 0) << "no place without the view";
  g_object_unref(accessible_);
}

}  // namespace
}  // namespace ostrel
