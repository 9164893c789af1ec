// The terminal view in a real window: what it draws (checked in pixels of an
// offscreen render), the command colours on plain cells only, keys and typed
// text reaching the terminal, sizing, scrolling and selection.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/sessions/phone_terminal.h"
#include "core/shell_syntax/shell_token_colors.h"
#include "terminal/controller.h"
#include "tests/support/gtk_support.h"
#include "ui/common.h"
#include "ui/terminal/terminal_view.h"
#include "ui/terminal_colors.h"

namespace ostrel {
namespace {

using Image = Cairo::RefPtr<Cairo::ImageSurface>;
const TerminalTheme& theme = kOstrelTerminalTheme;

constexpr int kColumns = 20;
constexpr int kRows = 6;

bool near(uint32_t pixel, uint32_t argb, int tolerance = 2) {
  for (int shift : {0, 8, 16, 24}) {
    if (std::abs(int((pixel >> shift) & 0xFF) - int((argb >> shift) & 0xFF)) > tolerance) return false;
  }
  return true;
}

uint32_t halfway(uint32_t a, uint32_t b) {
  uint32_t out = 0xFF000000;
  for (int shift : {0, 8, 16}) out |= ((((a >> shift) & 0xFF) + ((b >> shift) & 0xFF)) / 2) << shift;
  return out;
}

class TerminalViewTest : public test::GtkTest {
 protected:
  void SetUp() override {
    TerminalTextStyle style = TerminalTextStyle::standard();
    style.fontSize = 28;  // glyph strokes wide enough to hold pixels of their exact colour
    view_ = std::make_unique<TerminalView>(terminal_, controller_, theme, style);
    terminal_.onOutput([this](std::string_view data) { sent_ += data; });
    terminal_.onResize([this](const term::TerminalSize& size) { reported_ = size; });
    const TerminalInsets& in = view_->insets();
    window_.set_default_size(in.left + in.right + int(kColumns * view_->cellWidth()),
                             in.top + in.bottom + int(kRows * view_->lineHeight()));
    window_.add(*view_);
    window_.show_all();
    for (int i = 0; i < 100000 && terminal_.model().columns() != kColumns; ++i) Gtk::Main::iteration(false);
    ASSERT_EQ(terminal_.model().columns(), kColumns);
    ASSERT_EQ(terminal_.model().rows(), kRows);
    settle();
  }
  void TearDown() override {
    window_.remove();
    view_.reset();
  }

  static void settle() {
    while (Gtk::Main::events_pending()) Gtk::Main::iteration(false);
  }
  void show(std::string_view bytes) {
    terminal_.write(bytes);
    settle();
  }

  Image render() { return test::drawWidget(*view_); }
  // Lets n frames of the window's clock go by.
  void frames(int n) {
    int seen = 0;
    const guint id = gtk_widget_add_tick_callback(
        GTK_WIDGET(window_.gobj()),
        [](GtkWidget*, GdkFrameClock*, gpointer count) -> gboolean {
          ++*static_cast<int*>(count);
          return G_SOURCE_CONTINUE;
        },
        &seen, nullptr);
    EXPECT_TRUE(test::runUntil([&] { return seen >= n; }));
    gtk_widget_remove_tick_callback(GTK_WIDGET(window_.gobj()), id);
  }

  struct Box {
    int x0, y0, x1, y1;
  };
  Box cell(int column, int row) const {
    const TerminalInsets& in = view_->insets();
    const double w = view_->cellWidth(), h = view_->lineHeight();
    return {in.left + int(column * w), in.top + int(row * h), in.left + int((column + 1) * w),
            in.top + int((row + 1) * h)};
  }
  uint32_t centre(const Image& image, int column, int row) const {
    const Box b = cell(column, row);
    return test::pixelAt(image, (b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2);
  }
  // Pixels of a cell that are (nearly) argb.
  int count(const Image& image, int column, int row, uint32_t argb) const {
    const Box b = cell(column, row);
    int n = 0;
    for (int y = b.y0; y < b.y1; ++y) {
      for (int x = b.x0; x < b.x1; ++x) n += near(test::pixelAt(image, x, y), argb);
    }
    return n;
  }

  void key(guint keyval, GdkModifierType state = GdkModifierType(0)) {
    test::sendKey(window_, keyval, state);
    settle();
  }

  // A pointer event at the middle of a cell, delivered to the view.
  void pointer(GdkEventType type, int column, int row, guint state = 0) {
    const Box b = cell(column, row);
    GdkEvent* event = gdk_event_new(type);
    GdkDevice* device = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    if (type == GDK_MOTION_NOTIFY) {
      event->motion.window = GDK_WINDOW(g_object_ref(view_->get_window()->gobj()));
      event->motion.x = (b.x0 + b.x1) / 2.0;
      event->motion.y = (b.y0 + b.y1) / 2.0;
      event->motion.state = state;
    } else if (type == GDK_SCROLL) {
      event->scroll.window = GDK_WINDOW(g_object_ref(view_->get_window()->gobj()));
      event->scroll.direction = GdkScrollDirection(state);
      event->scroll.x = (b.x0 + b.x1) / 2.0;
      event->scroll.y = (b.y0 + b.y1) / 2.0;
    } else {
      event->button.window = GDK_WINDOW(g_object_ref(view_->get_window()->gobj()));
      event->button.button = 1;
      event->button.x = (b.x0 + b.x1) / 2.0;
      event->button.y = (b.y0 + b.y1) / 2.0;
      event->button.state = state;
    }
    gdk_event_set_device(event, device);
    gtk_widget_event(GTK_WIDGET(view_->gobj()), event);
    gdk_event_free(event);
    settle();
  }

  PhoneTerminal terminal_;
  term::TerminalController controller_{terminal_.model()};
  std::unique_ptr<TerminalView> view_;
  Gtk::Window window_;
  std::string sent_;
  term::TerminalSize reported_;
};

TEST_F(TerminalViewTest, ResizesTheTerminalToWholeCellsAndReportsThePixelSize) {
  EXPECT_EQ(reported_.columns, kColumns);
  EXPECT_EQ(reported_.rows, kRows);
  EXPECT_EQ(reported_.pixelWidth, int(kColumns * view_->cellWidth()));
  EXPECT_EQ(reported_.pixelHeight, int(kRows * view_->lineHeight()));
  EXPECT_EQ(view_->lineHeight(), std::ceil(28 * 1.34));

  // A few pixels more than a whole cell do not make another column.
  const TerminalInsets& in = view_->insets();
  window_.resize(in.left + in.right + int(12.5 * view_->cellWidth()), window_.get_height());
  for (int i = 0; i < 100000 && terminal_.model().columns() == kColumns; ++i) Gtk::Main::iteration(false);
  EXPECT_EQ(terminal_.model().columns(), 12);
  EXPECT_EQ(reported_.pixelWidth, int(12 * view_->cellWidth()));
}

TEST_F(TerminalViewTest, DrawsBackgroundsInThePaletteTrueColourAndInverse) {
  struct Case {
    const char* bytes;
    uint32_t argb;
  } cases[] = {
      {" ", theme.background},
      {"\x1b[41m ", theme.ansi[1]},
      {"\x1b[104m ", theme.ansi[12]},
      {"\x1b[48;5;5m ", theme.ansi[5]},
      {"\x1b[48;5;196m ", indexedColor(theme, 196)},
      {"\x1b[48;5;244m ", indexedColor(theme, 244)},
      {"\x1b[48;2;1;2;3m ", 0xFF010203},
      {"\x1b[7m ", theme.foreground},
      {"\x1b[31;7m ", theme.ansi[1]},
      {"\x1b[38;2;9;8;7;44;7m ", 0xFF090807},
      {"\x1b[?5h ", theme.foreground},  // reverse video turns plain cells around
  };
  for (const Case& c : cases) {
    show(
        "\x1b"
        "c");
    show(c.bytes);
    show("\x1b[0m\r\n");
    EXPECT_TRUE(near(centre(render(), 0, 0), c.argb | 0xFF000000)) << "for " << c.bytes + 1;
  }
}

TEST_F(TerminalViewTest, DrawsTextInItsColourWithDimAndInvisible) {
  show("M\x1b[31mM\x1b[38;5;208mM\x1b[38;2;200;120;40mM\x1b[0;1mM\x1b[0;2mM\x1b[0;8mM\x1b[0m\r\n");
  const Image image = render();
  const uint32_t expected[] = {theme.foreground, theme.ansi[1],    indexedColor(theme, 208),
                               0xFFC87828,       theme.foreground, halfway(theme.foreground, theme.background)};
  for (int column = 0; column < 6; ++column) {
    EXPECT_GT(count(image, column, 0, expected[column]), 0) << "column " << column;
  }
  EXPECT_EQ(count(image, 5, 0, theme.foreground), 0) << "dim text is not drawn in full strength";
  EXPECT_EQ(count(image, 6, 0, theme.background), count(image, 6, 1, theme.background)) << "invisible text";
  // Bold is drawn with the bold face: more ink than the regular M.
  EXPECT_GT(count(image, 4, 0, theme.foreground), count(image, 0, 0, theme.foreground));
}

TEST_F(TerminalViewTest, UnderlineAndStrikeAreDrawnAcrossTheirCellsBelowAndThroughTheText) {
  show("\x1b[4m  \x1b[0m \x1b[9m  \x1b[0m  \r\n");
  const Image image = render();
  auto inkRows = [&](int column) {
    const Box b = cell(column, 0);
    std::vector<int> rows;
    for (int y = b.y0; y < b.y1; ++y) {
      if (near(test::pixelAt(image, (b.x0 + b.x1) / 2, y), theme.foreground, 40)) rows.push_back(y - b.y0);
    }
    return rows;
  };
  const int height = int(view_->lineHeight());
  const auto underline = inkRows(1), strike = inkRows(3), plain = inkRows(5);
  const Box below = cell(1, 1);
  for (int y = below.y0; y < below.y1; ++y) {
    ASSERT_FALSE(near(test::pixelAt(image, (below.x0 + below.x1) / 2, y), theme.foreground, 40))
        << "the underline reaches into the next row at y " << y - below.y0;
  }
  ASSERT_FALSE(underline.empty());
  ASSERT_FALSE(strike.empty());
  EXPECT_TRUE(plain.empty());
  EXPECT_GT(underline.front(), height * 6 / 10);
  EXPECT_GT(strike.front(), height / 4);
  EXPECT_LT(strike.back(), height * 7 / 10);
  EXPECT_LT(strike.back(), underline.front());
}

// Rows (from the cell's top) and columns of a cell holding ink of argb.
struct Ink {
  std::vector<int> rows;  // at the cell's middle column
  std::vector<int> columnsAt(const Image& image, int x0, int x1, int y, uint32_t argb) const {
    std::vector<int> out;
    for (int x = x0; x < x1; ++x) {
      if (near(test::pixelAt(image, x, y), argb, 40)) out.push_back(x - x0);
    }
    return out;
  }
};

// Runs of consecutive values: {3,4,5,9,10} has two.
int runs(const std::vector<int>& values) {
  int n = 0;
  for (size_t i = 0; i < values.size(); ++i) n += i == 0 || values[i] != values[i - 1] + 1;
  return n;
}

TEST_F(TerminalViewTest, UnderlineStylesOverlineAndUnderlineColourAreDrawnInTheirCells) {
  // Spaces only: whatever ink a cell holds is its lines.
  show(
      "\x1b[4m  \x1b[4:2m  \x1b[4:3m    \x1b[4:4m    \x1b[0m\r\n"
      "\x1b[4:5m    \x1b[0m \x1b[53m  \x1b[0m \x1b[4;58;2;230;20;20m  \x1b[0m \x1b[21m  \x1b[0m");
  const Image image = render();
  const int height = int(view_->lineHeight());
  auto inkRows = [&](int column, int row, uint32_t argb = theme.foreground) {
    const Box b = cell(column, row);
    std::vector<int> rows;
    for (int y = b.y0; y < b.y1; ++y) {
      if (near(test::pixelAt(image, (b.x0 + b.x1) / 2, y), argb, 40)) rows.push_back(y - b.y0);
    }
    return rows;
  };
  // Ink of a run of cells along one pixel row.
  auto inkAlong = [&](int first, int last, int row, int y, uint32_t argb = theme.foreground) {
    const Box a = cell(first, row), b = cell(last, row);
    return Ink().columnsAt(image, a.x0, b.x1, a.y0 + y, argb);
  };

  const auto single = inkRows(0, 0), twice = inkRows(2, 0), doubled21 = inkRows(12, 1);
  ASSERT_FALSE(single.empty());
  EXPECT_EQ(runs(single), 1);
  EXPECT_EQ(runs(twice), 2) << "double: two lines";
  EXPECT_EQ(runs(doubled21), 2) << "SGR 21: double";
  EXPECT_GT(twice.front(), height / 2);

  // Curly: a wave, so its ink covers more rows across a cell than a line's thickness, and every column.
  std::vector<int> curlyRows;
  for (int y = 0; y < height; ++y) {
    if (!inkAlong(4, 7, 0, y).empty()) curlyRows.push_back(y);
  }
  ASSERT_FALSE(curlyRows.empty());
  EXPECT_GT(curlyRows.size(), single.size() + 1);
  EXPECT_GT(curlyRows.front(), height / 2);
  int curlyColumns = 0;
  for (int y : curlyRows) curlyColumns = std::max(curlyColumns, int(inkAlong(4, 7, 0, y).size()));
  EXPECT_LT(curlyColumns, int(4 * view_->cellWidth())) << "no row of a wave is a straight line";

  // Dotted and dashed: broken lines, the dots shorter and more of them.
  const int dottedY = inkRows(8, 0).empty() ? single.front() : inkRows(8, 0).front();
  const auto dotted = inkAlong(8, 11, 0, dottedY);
  const auto dashedRows = inkRows(0, 1);
  const auto dashed = inkAlong(0, 3, 1, dashedRows.empty() ? single.front() : dashedRows.front());
  ASSERT_FALSE(dotted.empty());
  ASSERT_FALSE(dashed.empty());
  EXPECT_GE(runs(dashed), 3);
  EXPECT_GT(runs(dotted), runs(dashed));
  EXPECT_LT(dotted.size(), size_t(3.5 * view_->cellWidth()));
  EXPECT_LT(dashed.size(), size_t(3.5 * view_->cellWidth()));

  // Overline: along the top of its cells.
  const auto over = inkRows(5, 1);
  ASSERT_FALSE(over.empty());
  EXPECT_LT(over.back(), height / 4);

  // The underline colour, not the text colour.
  EXPECT_FALSE(inkRows(8, 1, 0xFFE61414).empty());
  EXPECT_TRUE(inkRows(8, 1).empty());

  // No line reaches into the row below.
  for (int column = 0; column < kColumns; ++column) {
    EXPECT_TRUE(inkRows(column, 2).empty()) << column;
  }
}

TEST_F(TerminalViewTest, LinksAreUnderlinedWhileThePointerIsOverThem) {
  // One link written in two places (the same id), a web address, and a file:// link that is never offered.
  show(
      "\x1b]8;id=x;https://a.example/\x1b\\ab\x1b]8;;\x1b\\ cd\r\n"
      "\x1b]8;id=x;https://a.example/\x1b\\ef\x1b]8;;\x1b\\\r\n"
      "a https://b.io/x z\r\n"
      "\x1b]8;;file:///etc/passwd\x1b\\gh\x1b]8;;\x1b\\");
  // Fore-ground ink in the lowest quarter of a cell, where letters without descenders leave none.
  auto low = [&](const Image& image, int column, int row) {
    const Box b = cell(column, row);
    int n = 0;
    for (int y = b.y1 - int(view_->lineHeight()) / 4; y < b.y1; ++y) {
      for (int x = b.x0; x < b.x1; ++x) n += near(test::pixelAt(image, x, y), theme.foreground, 40);
    }
    return n;
  };
  const Image before = render();
  for (int column : {0, 1, 4}) EXPECT_EQ(low(before, column, 0), 0) << column;

  pointer(GDK_MOTION_NOTIFY, 1, 1);
  ASSERT_TRUE(view_->hoveredLink());
  EXPECT_EQ(view_->hoveredLink()->url, "https://a.example/");
  Image image = render();
  for (auto [column, row] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}}) {
    EXPECT_GT(low(image, column, row), 0) << "cells of the link at " << column << "," << row;
  }
  EXPECT_EQ(low(image, 4, 0), 0) << "text after the link";

  pointer(GDK_MOTION_NOTIFY, 10, 2);
  ASSERT_TRUE(view_->hoveredLink());
  EXPECT_EQ(view_->hoveredLink()->url, "https://b.io/x");
  image = render();
  EXPECT_GT(low(image, 2, 2), 0);
  EXPECT_GT(low(image, 15, 2), 0);
  EXPECT_EQ(low(image, 0, 2), 0) << "the word before the address";
  EXPECT_EQ(low(image, 17, 2), 0) << "the word after it";
  EXPECT_EQ(low(image, 0, 0), 0) << "the other link is no longer underlined";

  pointer(GDK_MOTION_NOTIFY, 0, 3);
  EXPECT_FALSE(view_->hoveredLink()) << "file:// names a file of the remote host";
}

// An opener that records what it was asked to open.
class ScriptedOpener : public UrlOpener {
 public:
  Task<bool> open(std::string url) override {
    opened.push_back(std::move(url));
    co_return true;
  }
  std::vector<std::string> opened;
};

TEST_F(TerminalViewTest, CtrlClickOnALinkAsksWithTheRealAddressBeforeOpeningIt) {
  auto opener = std::make_shared<ScriptedOpener>();
  view_->setUrlOpener(opener);
  show("\x1b]8;;https://real.example/path?q=1\x1b\\https://shown.example\x1b]8;;\x1b\\");
  // A plain click opens nothing.
  pointer(GDK_BUTTON_PRESS, 3, 0);
  pointer(GDK_BUTTON_RELEASE, 3, 0);
  EXPECT_TRUE(openDialogs().empty());

  pointer(GDK_BUTTON_PRESS, 3, 0, GDK_CONTROL_MASK);
  pointer(GDK_BUTTON_RELEASE, 3, 0, GDK_CONTROL_MASK);
  Gtk::Window* dialog = test::dialogShowing("https://real.example/path?q=1");
  ASSERT_TRUE(dialog);
  EXPECT_FALSE(test::showsContaining(*dialog, "shown.example"));
  // Enter alone does not open it.
  test::sendKey(*dialog, GDK_KEY_Return);
  ASSERT_TRUE(test::runUntil([] { return openDialogs().empty(); }));
  EXPECT_TRUE(opener->opened.empty());

  pointer(GDK_BUTTON_PRESS, 3, 0, GDK_CONTROL_MASK);
  pointer(GDK_BUTTON_RELEASE, 3, 0, GDK_CONTROL_MASK);
  dialog = test::dialogShowing("https://real.example/path?q=1");
  ASSERT_TRUE(dialog);
  test::click(*dialog, "Open link");
  ASSERT_TRUE(test::runUntil([&] { return !opener->opened.empty(); }));
  EXPECT_EQ(opener->opened, std::vector<std::string>{"https://real.example/path?q=1"});
  EXPECT_EQ(sent_, "") << "nothing reaches the program";
}

TEST_F(TerminalViewTest, WideCharactersTakeTwoCells) {
  for (const char* text : {"\xe4\xb8\xad", "\xf0\x9f\x99\x82"}) {  // 中 and 🙂
    show(
        "\x1b"
        "c");
    show(std::string("\x1b[44m") + text + "\x1b[0m");
    EXPECT_EQ(terminal_.model().cursor().column, 2);
    show("\r\n");
    const Image image = render();
    // The background fills both cells (seen above the glyph, which covers their middles).
    const Box first = cell(0, 0), second = cell(1, 0);
    EXPECT_TRUE(near(test::pixelAt(image, first.x0 + 1, first.y0 + 1), theme.ansi[4])) << text;
    EXPECT_TRUE(near(test::pixelAt(image, second.x1 - 1, second.y0 + 1), theme.ansi[4])) << text;
    EXPECT_TRUE(near(centre(image, 2, 0), theme.background));
    // The glyph sits across both cells.
    EXPECT_LT(count(image, 0, 0, theme.ansi[4]), count(image, 3, 1, theme.background)) << text;
    EXPECT_LT(count(image, 1, 0, theme.ansi[4]), count(image, 3, 1, theme.background)) << text;
  }
}

TEST_F(TerminalViewTest, EveryKindOfGlyphIsDrawnInItsOwnCellsInItsColour) {
  struct Case {
    const char* what;
    std::string text;
    int cells;
    uint32_t argb;
    bool slanted = false;  // an italic glyph may lean into the next cell
  };
  const Case cases[] = {
      {"a run of letters stays on the grid", "\x1b[32mMMMM", 4, theme.ansi[2]},
      {"bold", "\x1b[1;35mM", 1, theme.ansi[5]},
      {"bold italic", "\x1b[1;3;35mM", 1, theme.ansi[5], true},
      {"a combining sequence", "\x1b[31me\xcc\x81", 1, theme.ansi[1]},
      {"a character no font has", "\x1b[33m\xf4\x8f\xbf\xbd", 1, theme.ansi[3]},  // U+10FFFD
      {"a wide one", "\x1b[38;2;200;120;40m\xe4\xb8\xad", 2, 0xFFC87828},
  };
  for (const Case& c : cases) {
    show(
        "\x1b"
        "c\x1b[?25l" +
        c.text + "\x1b[0m");
    const Image image = render();
    for (int column = 0; column < c.cells; ++column) {
      EXPECT_GT(count(image, column, 0, c.argb), 0) << c.what << ", column " << column;
    }
    if (!c.slanted) {
      EXPECT_EQ(count(image, c.cells, 0, c.argb), 0) << c.what << ": ink beyond its cells";
    }
  }
}

// With the colour emoji font installed, as desktops have it: it draws only
// what is shown as emoji; digits, '#' and symbols without U+FE0F come from
// the text fonts in the text's colour. Nothing paints beyond its own cells.
TEST_F(TerminalViewTest, EmojiFontDrawsOnlyEmojiAndNoGlyphLeavesItsCells) {
  // The emoji faces' yellow, far from every text colour used here.
  auto yellow = [](const Image& image, const Box& b) {
    int n = 0;
    for (int y = b.y0; y < b.y1; ++y) {
      for (int x = b.x0; x < b.x1; ++x) {
        const uint32_t p = test::pixelAt(image, x, y);
        n += ((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) > 150 && (p & 0xFF) < 100;
      }
    }
    return n;
  };
  struct Case {
    const char* what;
    std::string text;
    int cells;
    bool emoji;
    uint32_t argb = 0;  // text colour of a text-presentation character
  };
  const Case cases[] = {
      {"a red digit",
       "\x1b[31m"
       "7",
       1, false, theme.ansi[1]},
      {"'#' of a root prompt", "#", 1, false, theme.foreground},
      {"'*'", "\x1b[32m*", 1, false, theme.ansi[2]},
      {"a heart without U+FE0F", "\x1b[31m\xe2\x99\xa5", 1, false, theme.ansi[1]},
      {"a warning sign without U+FE0F", "\x1b[31m\xe2\x9a\xa0", 1, false, theme.ansi[1]},
      {"a smiley without U+FE0F", "\x1b[31m\xe2\x98\xba", 1, false, theme.ansi[1]},
      {"a smiley with U+FE0F, widened to two cells", "\xe2\x98\xba\xef\xb8\x8f", 2, true},
      {"an emoji-presentation smiley", "\xf0\x9f\x98\x80", 2, true},
      {"a CJK character", "\x1b[31m\xe4\xb8\xad", 2, false, theme.ansi[1]},
  };
  for (const Case& c : cases) {
    show(
        "\x1b"
        "c\x1b[?25l ");
    show(c.text + "\x1b[0m");
    ASSERT_EQ(terminal_.model().cursor().column, 1 + c.cells) << c.what;
    const Image image = render();
    const Box own{cell(1, 0).x0, cell(1, 0).y0, cell(c.cells, 0).x1, cell(c.cells, 0).y1};
    if (c.emoji) {
      EXPECT_GT(yellow(image, own), 0) << c.what << ": not from the colour emoji font";
    } else {
      EXPECT_EQ(yellow(image, own), 0) << c.what << ": drawn from the emoji font";
      for (int column = 1; column <= c.cells; ++column) {
        EXPECT_GT(count(image, column, 0, c.argb), 0) << c.what << ": not in the text colour, column " << column;
      }
    }
    const Box left = cell(0, 0), right = cell(1 + c.cells, 0);
    const int area = (left.x1 - left.x0) * (left.y1 - left.y0);
    EXPECT_EQ(count(image, 0, 0, theme.background), area) << c.what << ": ink in the cell before";
    EXPECT_EQ(count(image, 1 + c.cells, 0, theme.background), (right.x1 - right.x0) * (right.y1 - right.y0))
        << c.what << ": ink in the cell after";
    for (int column = 1; column <= c.cells; ++column) {
      EXPECT_EQ(count(image, column, 1, theme.background), area) << c.what << ": ink in the row below";
    }
  }
}

// Grapheme clusters are shaped whole: marks land on their base cell, and
// the emoji font's ligature draws a family as one emoji, as large as a
// single one, instead of three squeezed into two cells.
TEST_F(TerminalViewTest, AClusterIsDrawnAsOneCharacterOnItsOwnCells) {
  // The rows and columns where a box holds ink (anything but the background).
  struct Ink {
    int left = 1 << 20, right = -1, top = 1 << 20, bottom = -1, pixels = 0;
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
  };
  auto inkIn = [&](const Image& image, const Box& b) {
    Ink ink;
    for (int y = b.y0; y < b.y1; ++y) {
      for (int x = b.x0; x < b.x1; ++x) {
        if (near(test::pixelAt(image, x, y), theme.background | 0xFF000000, 8)) continue;
        ink.left = std::min(ink.left, x), ink.right = std::max(ink.right, x);
        ink.top = std::min(ink.top, y), ink.bottom = std::max(ink.bottom, y);
        ++ink.pixels;
      }
    }
    return ink;
  };
  auto drawn = [&](const std::string& text, int cells) {
    show(
        "\x1b"
        "c\x1b[?25l " +
        text + "\x1b[0m");
    EXPECT_EQ(terminal_.model().cursor().column, 1 + cells) << text;
    const Image image = render();
    const Box before = cell(0, 0), after = cell(1 + cells, 0);
    const Box below{cell(1, 1).x0, cell(1, 1).y0, cell(cells, 1).x1, cell(cells, 1).y1};
    EXPECT_EQ(inkIn(image, before).right, -1) << text << ": ink in the cell before";
    EXPECT_EQ(inkIn(image, after).right, -1) << text << ": ink in the cell after";
    EXPECT_EQ(inkIn(image, below).right, -1) << text << ": ink in the row below";
    return inkIn(image, Box{cell(1, 0).x0, cell(1, 0).y0, cell(cells, 0).x1, cell(cells, 0).y1});
  };

  // Marks above and below a letter that has no precomposed form, and on a wide character.
  const Ink x = drawn("\x1b[31mx", 1);
  const Ink marked = drawn("\x1b[31mx\xcc\xa3\xcc\x82", 1);  // x, U+0323, U+0302
  EXPECT_LT(marked.top, x.top) << "no circumflex above the x";
  EXPECT_GT(marked.bottom, x.bottom) << "no dot below the x";
  const Ink han = drawn("\x1b[31m\xe4\xb8\xad", 2);
  // The CJK font has no anchor for the diaeresis, which Pango then leaves in
  // the next cell: it is drawn on the character's own cells all the same.
  const Ink hanMarked = drawn("\x1b[31m\xe4\xb8\xad\xcc\x88", 2);  // 中, U+0308
  EXPECT_GT(hanMarked.pixels, han.pixels) << "no diaeresis on the wide character";

  // One man against the family: the ligature is as large as one emoji.
  const Ink man = drawn("\xf0\x9f\x91\xa8", 2);
  const Ink family = drawn("\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7", 2);
  ASSERT_GT(man.height(), 0);
  EXPECT_GE(family.height() * 10, man.height() * 8) << "the family is drawn as several smaller glyphs";
  EXPECT_GE(family.width() * 10, man.width() * 8);
  // So is a flag, and a cached cluster draws the same the second time.
  const Ink flag = drawn("\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa", 2);
  // (A flag stands lower than a face; two letters side by side, half as high.)
  EXPECT_GE(flag.height() * 10, man.height() * 6) << "the flag is drawn as two letters";
  const Ink again = drawn("\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa", 2);
  EXPECT_EQ(again.left, flag.left);
  EXPECT_EQ(again.height(), flag.height());
}

TEST_F(TerminalViewTest, BlockCursorIsDrawnFocusedOrNotAndHiddenOnRequest) {
  show("ab");
  view_->grab_focus();
  settle();
  ASSERT_TRUE(view_->is_focus());
  EXPECT_TRUE(near(centre(render(), 2, 0), theme.cursor));
  window_.unset_focus();
  settle();
  ASSERT_FALSE(view_->is_focus());
  EXPECT_TRUE(near(centre(render(), 2, 0), theme.cursor));

  // On a character the block shows the character in the background colour.
  show("M\x1b[D");
  Image image = render();
  EXPECT_GT(count(image, 2, 0, theme.cursor), 0);
  EXPECT_GT(count(image, 2, 0, theme.background), 0);

  show("\x1b[?25l");
  image = render();
  EXPECT_EQ(count(image, 2, 0, theme.cursor), 0);
}

// DECSCUSR shapes in the colour OSC 12 chose: a block fills the cell, an
// underline lies along its bottom, a bar along its left edge.
TEST_F(TerminalViewTest, CursorTakesTheShapeAndColourTheProgramAsksFor) {
  const uint32_t red = 0xFFFF0000;
  show("ab\x1b]12;#ff0000\x07");
  const Box b = cell(2, 0);
  const int midX = (b.x0 + b.x1) / 2, midY = (b.y0 + b.y1) / 2;
  struct Case {
    const char* style;
    bool centre, bottom, left;
  };
  for (const Case& c : {Case{"2", true, true, true}, Case{"4", false, true, false}, Case{"6", false, false, true}}) {
    SCOPED_TRACE(c.style);
    show(std::string("\x1b[") + c.style + " q");
    const Image image = render();
    EXPECT_EQ(near(test::pixelAt(image, midX, midY), red), c.centre);
    EXPECT_EQ(near(test::pixelAt(image, midX, b.y1 - 1), red), c.bottom);
    EXPECT_EQ(near(test::pixelAt(image, b.x0, midY), red), c.left);
    EXPECT_FALSE(near(test::pixelAt(image, b.x1 + 2, midY), red));
  }
}

// Painting waits while a program draws a frame in synchronized output, yet
// the model takes every byte; the frame's end or the time limit paints.
TEST_F(TerminalViewTest, SynchronizedOutputHoldsPaintingUntilTheFrameEndsOrTheLimitPasses) {
  auto painted = [&] { return test::runUntil([&] { return !terminal_.model().anyDamage(); }); };
  ASSERT_TRUE(painted());
  view_->setSynchronizedLimit(std::chrono::hours(1));
  show("\x1b[?2026hhalf a frame");
  frames(3);
  EXPECT_TRUE(view_->holdingPaint());
  EXPECT_TRUE(terminal_.model().anyDamage());
  EXPECT_EQ(terminal_.model().buffer().screenLine(term::ScreenRow(0)).text(0, 12), U"half a frame");
  show(" and the rest\x1b[?2026l");
  EXPECT_FALSE(view_->holdingPaint());
  EXPECT_TRUE(painted());

  // A program that never ends its frame is painted once the limit passes.
  view_->setSynchronizedLimit(std::chrono::milliseconds(0));
  show("\x1b[?2026h\r\nno end");
  EXPECT_FALSE(view_->holdingPaint());
  EXPECT_TRUE(painted());
}

// On the alternate screen without mouse tracking the wheel sends arrow keys
// (alternate scroll, mode 1007, on by default), in DECCKM's form when set.
TEST_F(TerminalViewTest, WheelSendsArrowKeysOnTheAlternateScreen) {
  show("\x1b[?1049h");
  sent_.clear();
  pointer(GDK_SCROLL, 0, 0, GDK_SCROLL_UP);
  EXPECT_EQ(sent_, "\x1b[A\x1b[A\x1b[A");
  sent_.clear();
  show("\x1b[?1h");
  pointer(GDK_SCROLL, 0, 0, GDK_SCROLL_DOWN);
  EXPECT_EQ(sent_, "\x1bOB\x1bOB\x1bOB");
  sent_.clear();
  show("\x1b[?1007l");
  pointer(GDK_SCROLL, 0, 0, GDK_SCROLL_UP);
  EXPECT_EQ(sent_, "");
  EXPECT_EQ(view_->scrollOffset(), 0);
}

TEST_F(TerminalViewTest, CommandColoursApplyOnlyToPlainCells) {
  show("ab\x1b[31mcd\x1b[0m\x1b[44mef\x1b[0m\x1b[1mgh\x1b[0mij\r\n");
  const uint32_t green = 0xFF6DDF86;
  std::vector<std::pair<int, int>> asked;
  view_->setColorProvider([&](term::LineIndex first, term::LineIndex last) {
    asked.emplace_back(first.value(), last.value());
    VisibleColors colors;
    colors[term::LineIndex(0)] = std::vector<uint32_t>(kColumns, directColor(0x6DDF86));
    colors[term::LineIndex(0)][9] = 0;  // no override for "j"
    return colors;
  });
  const Image image = render();
  ASSERT_EQ(asked.size(), 1u) << "asked once per repaint";
  EXPECT_EQ(asked[0], std::make_pair(0, kRows - 1));
  for (int column : {0, 1, 8}) EXPECT_GT(count(image, column, 0, green), 0) << "plain column " << column;
  for (int column : {2, 3, 4, 5, 6, 7, 9}) EXPECT_EQ(count(image, column, 0, green), 0) << "styled column " << column;
  EXPECT_GT(count(image, 2, 0, theme.ansi[1]), 0);
  EXPECT_GT(count(image, 9, 0, theme.foreground), 0);

  // In reverse video the character is still drawn in the command colour.
  show("\x1b[?5h");
  const Image reversed = render();
  EXPECT_GT(count(reversed, 0, 0, green), 0);
  EXPECT_EQ(count(reversed, 0, 0, theme.background | 0xFF000000), 0) << "the cell's ground is the reversed one";
  show("\x1b[?5l");

  view_->setColorProvider({});
  EXPECT_EQ(count(render(), 0, 0, green), 0);
}

// Rows are kept as pictures between paints; a row must be drawn anew when
// anything it shows changed, and a kept one must look as if drawn afresh.
TEST_F(TerminalViewTest, RowsKeptFromEarlierPaintsMatchAFreshPaint) {
  auto sameImage = [](const Image& a, const Image& b) {
    for (int y = 0; y < a->get_height(); ++y) {
      for (int x = 0; x < a->get_width(); ++x) {
        if (test::pixelAt(a, x, y) != test::pixelAt(b, x, y)) return ::testing::AssertionFailure() << x << "," << y;
      }
    }
    return ::testing::AssertionSuccess();
  };
  show("\x1b[31mred\x1b[0m one\r\n\x1b[44mblue\x1b[0m two\r\ne\xcc\x81 three\r\nfour\r\nfive");
  render();
  const Image plain = render();  // a row is kept once it has been drawn twice
  view_->setColorProvider([](term::LineIndex, term::LineIndex) {
    VisibleColors colors;
    colors[term::LineIndex(3)] = std::vector<uint32_t>(kColumns, directColor(0x6DDF86));
    return colors;
  });
  EXPECT_FALSE(sameImage(plain, render())) << "command colours reach a kept row";
  view_->setColorProvider({});
  show("\r\nsix \x1b[1mbold\x1b[0m\r\nseven");  // every row moves up two
  const int top = terminal_.model().buffer().scrollbackCount();
  controller_.select({0, term::LineIndex(top + 2)}, {3, term::LineIndex(top + 3)});
  const Image kept = render();
  controller_.clearSelection();
  const Image unselected = render();
  EXPECT_FALSE(sameImage(kept, unselected)) << "the selection reaches kept rows and leaves them";
  controller_.select({0, term::LineIndex(top + 2)}, {3, term::LineIndex(top + 3)});
  show("\x1b[?5h\x1b[?5l");  // the same rows again, in reverse video for a moment
  const Image again = render();
  window_.hide();  // a hidden view keeps no pictures
  settle();
  window_.show_all();
  settle();
  EXPECT_TRUE(sameImage(again, render()));
  EXPECT_TRUE(sameImage(kept, again));

  // What lives beside the colours in a cell, in the line's extras, or in the
  // palette reaches kept rows too.
  controller_.clearSelection();
  struct Change {
    const char* name;
    const char* first;
    const char* then;
  } changes[] = {
      {"underline style", "\x1b[H\x1b[4:1mline\x1b[0m", "\x1b[H\x1b[4:3mline\x1b[0m"},
      {"underline colour", "\x1b[H\x1b[4;58:5:1mline\x1b[0m", "\x1b[H\x1b[4;58:5:2mline\x1b[0m"},
      {"overline", "\x1b[H\x1b[55mline\x1b[0m", "\x1b[H\x1b[53mline\x1b[0m"},
      {"palette", "\x1b[H\x1b[31mline\x1b[0m", "\x1b]4;1;rgb:00/ff/00\x1b\\"},
  };
  for (const Change& c : changes) {
    show(c.first);
    render();
    const Image before = render();
    show(c.then);
    EXPECT_FALSE(sameImage(before, render())) << c.name;
  }
}

TEST_F(TerminalViewTest, KeysAndTypedTextReachTheTerminal) {
  view_->grab_focus();
  settle();
  struct Case {
    guint keyval;
    GdkModifierType state;
    std::string bytes;
  } cases[] = {
      {GDK_KEY_Up, GdkModifierType(0), "\x1b[A"},
      {GDK_KEY_Return, GdkModifierType(0), "\r"},
      {GDK_KEY_BackSpace, GdkModifierType(0), "\x7f"},
      {GDK_KEY_Tab, GdkModifierType(0), "\t"},
      {GDK_KEY_F5, GdkModifierType(0), "\x1b[15~"},
      {GDK_KEY_c, GDK_CONTROL_MASK, "\x03"},
      {GDK_KEY_x, GdkModifierType(0), "x"},
      {GDK_KEY_X, GDK_SHIFT_MASK, "X"},
      {GDK_KEY_space, GdkModifierType(0), " "},
  };
  for (const Case& c : cases) {
    sent_.clear();
    key(c.keyval, c.state);
    EXPECT_EQ(sent_, c.bytes) << gdk_keyval_name(c.keyval);
  }
  // With a Cyrillic layout the C key gives "с"; Ctrl+C is still an interrupt,
  // while the letter alone is text.
  sent_.clear();
  test::sendKey(window_, GDK_KEY_Cyrillic_es, GDK_CONTROL_MASK, test::keycodeOf(GDK_KEY_c));
  settle();
  EXPECT_EQ(sent_, "\x03");

  show("\x1b[?1h");  // cursor keys in application mode come from the model's encoding
  sent_.clear();
  key(GDK_KEY_Up);
  EXPECT_EQ(sent_, "\x1bOA");

  view_->setReadOnly(true);
  sent_.clear();
  key(GDK_KEY_Up);
  key(GDK_KEY_x);
  EXPECT_EQ(sent_, "");
}

TEST_F(TerminalViewTest, DraggingSelectsAndCtrlShiftCCopies) {
  show("abcdef\r\nghij");
  view_->grab_focus();
  pointer(GDK_BUTTON_PRESS, 1, 0);
  pointer(GDK_MOTION_NOTIFY, 2, 1, GDK_BUTTON1_MASK);
  pointer(GDK_BUTTON_RELEASE, 2, 1, GDK_BUTTON1_MASK);
  EXPECT_EQ(controller_.selectedText(), "bcdef\nghi");
  EXPECT_FALSE(near(centre(render(), 1, 0), theme.background)) << "selected cells are shaded";

  Gtk::Clipboard::get()->set_text("before");
  sent_.clear();
  key(GDK_KEY_C, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK));
  EXPECT_EQ(Gtk::Clipboard::get()->wait_for_text(), "bcdef\nghi");
  EXPECT_EQ(sent_, "") << "the copy shortcut is not sent";

  // A click without dragging drops the selection.
  pointer(GDK_BUTTON_PRESS, 4, 0);
  pointer(GDK_BUTTON_RELEASE, 4, 0);
  EXPECT_FALSE(controller_.selection());
  EXPECT_FALSE(view_->copySelection());
}

TEST_F(TerminalViewTest, DoubleClickSelectsAWordAndTripleClickTheWrappedLine) {
  show("ls /etc/hosts done\r\n0123456789abcdefghijKLM");  // the second line wraps after 20 columns
  pointer(GDK_BUTTON_PRESS, 6, 0);
  pointer(GDK_2BUTTON_PRESS, 6, 0);
  pointer(GDK_BUTTON_RELEASE, 6, 0);
  EXPECT_EQ(controller_.selectedText(), "/etc/hosts");
  pointer(GDK_3BUTTON_PRESS, 1, 2);
  pointer(GDK_BUTTON_RELEASE, 1, 2);
  EXPECT_EQ(controller_.selectedText(), "0123456789abcdefghijKLM");
}

TEST_F(TerminalViewTest, MouseGoesToTheProgramWhenAskedUnlessShiftIsHeld) {
  show("\x1b[?1002h\x1b[?1006hhello");
  sent_.clear();
  pointer(GDK_BUTTON_PRESS, 2, 1);
  pointer(GDK_MOTION_NOTIFY, 4, 1, GDK_BUTTON1_MASK);
  pointer(GDK_BUTTON_RELEASE, 4, 1, GDK_BUTTON1_MASK);
  EXPECT_EQ(sent_, "\x1b[<0;3;2M\x1b[<32;5;2M\x1b[<0;5;2m");
  EXPECT_FALSE(controller_.selection());

  sent_.clear();
  pointer(GDK_BUTTON_PRESS, 0, 0, GDK_SHIFT_MASK);
  pointer(GDK_MOTION_NOTIFY, 2, 0, GDK_BUTTON1_MASK | GDK_SHIFT_MASK);
  pointer(GDK_BUTTON_RELEASE, 2, 0, GDK_BUTTON1_MASK | GDK_SHIFT_MASK);
  EXPECT_EQ(sent_, "");
  EXPECT_EQ(controller_.selectedText(), "hel");

  sent_.clear();
  pointer(GDK_SCROLL, 1, 0, GDK_SCROLL_UP);
  EXPECT_EQ(sent_, std::string("\x1b[<64;2;1M").append("\x1b[<64;2;1M").append("\x1b[<64;2;1M"));
  EXPECT_EQ(view_->scrollOffset(), 0);
}

TEST_F(TerminalViewTest, WheelScrollsBackAndStaysOnItsTextWhileOutputArrives) {
  for (int i = 0; i < 40; ++i) show("line " + std::to_string(i) + "\r\n");
  auto topText = [&] {
    const term::Position top = view_->cellAt(0, 0);
    return terminal_.model().buffer().line(top.row).text(0, 10);
  };
  EXPECT_EQ(view_->scrollOffset(), 0);
  pointer(GDK_SCROLL, 0, 0, GDK_SCROLL_UP);
  EXPECT_EQ(view_->scrollOffset(), 3);
  const std::u32string shown = topText();
  EXPECT_EQ(shown.substr(0, 7), U"line 32");
  show("more\r\nand more\r\n");
  EXPECT_EQ(topText(), shown);
  EXPECT_EQ(view_->scrollOffset(), 5);

  pointer(GDK_SCROLL, 0, 0, GDK_SCROLL_DOWN);
  pointer(GDK_SCROLL, 0, 0, GDK_SCROLL_DOWN);
  EXPECT_EQ(view_->scrollOffset(), 0);
  view_->scrollTo(1000000);
  EXPECT_EQ(view_->scrollOffset(), terminal_.model().buffer().scrollbackCount());

  // Shift+Page Up/Down move a page less one line and are not sent.
  view_->scrollTo(0);
  view_->grab_focus();
  sent_.clear();
  key(GDK_KEY_Page_Up, GDK_SHIFT_MASK);
  EXPECT_EQ(view_->scrollOffset(), kRows - 1);
  EXPECT_EQ(sent_, "");

  // Typing jumps back to the bottom.
  key(GDK_KEY_Return);
  EXPECT_EQ(view_->scrollOffset(), 0);
}

TEST_F(TerminalViewTest, AWiderWindowRewrapsUnderTheSelectionAndTheScrolledBackView) {
  show("abc\r\n0123456789abcdefghijKLM");  // "KLM" wraps onto the third row
  pointer(GDK_BUTTON_PRESS, 0, 2);
  pointer(GDK_MOTION_NOTIFY, 2, 2, GDK_BUTTON1_MASK);
  pointer(GDK_BUTTON_RELEASE, 2, 2, GDK_BUTTON1_MASK);
  ASSERT_EQ(controller_.selectedText(), "KLM");
  const TerminalInsets& in = view_->insets();
  auto widen = [&](int columns) {
    window_.resize(in.left + in.right + int(columns * view_->cellWidth()), window_.get_height());
    for (int i = 0; i < 100000 && terminal_.model().columns() != columns; ++i) Gtk::Main::iteration(false);
    ASSERT_EQ(terminal_.model().columns(), columns);
    settle();
  };
  widen(30);
  EXPECT_EQ(controller_.selectedText(), "KLM");
  const Image joined = render();
  EXPECT_FALSE(near(centre(joined, 21, 1), theme.background)) << "the selection moved with its text";
  EXPECT_TRUE(near(centre(joined, 0, 2), theme.background));

  // Scrolled back, the view keeps its top line's text in view.
  for (int i = 0; i < 40; ++i) show("line " + std::to_string(i + 10) + " abcdefghijklmnopq\r\n");
  view_->scrollTo(7);
  const term::Buffer& buffer = terminal_.model().buffer();
  const std::u32string top = buffer.line(view_->cellAt(0, 0).row).text(0, 7);
  ASSERT_EQ(top.substr(0, 5), U"line ");
  widen(20);  // every line now takes two rows
  EXPECT_GT(view_->scrollOffset(), 7);
  EXPECT_EQ(buffer.line(view_->cellAt(0, 0).row).text(0, 7), top);
}

}  // namespace
}  // namespace ostrel
