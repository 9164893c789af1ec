// Where the emulator follows xterm and VTE rather than tmux 3.3a: controls
// that end a pending wrap, DECCOLM without a resize, and C1 controls
// encoded in UTF-8. Each case is a stream and the screen it must leave.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal_fixture.h"

namespace ostrel::term {
namespace {

using testing::TerminalFixture;
using Rows = std::vector<std::string>;

struct Case {
  const char* name;
  std::string stream;
  Rows screen;
  std::pair<int, int> cursor;  // row, column
};

void run(const std::vector<Case>& cases, int columns, int rows) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalFixture t(columns, rows);
    t.feed(c.stream);
    EXPECT_EQ(t.screen(), c.screen);
    EXPECT_EQ(t.cursor(), c.cursor);
    EXPECT_EQ(t.term.columns(), columns);
  }
}

// "abcde" fills row 1 of a 5-column screen, leaving a wrap pending.
TEST(Divergence, CursorAndEditingControlsEndAPendingWrap) {
  const std::string full = "\x1b[2;1Habcde";
  run(
      {
          {"a character wraps", full + "X", {"", "abcde", "X", ""}, {2, 1}},
          {"BS", full + "\bX", {"", "abcXe", "", ""}, {1, 4}},
          {"CUB", full + "\x1b[2DX", {"", "abXde", "", ""}, {1, 3}},
          {"LF", full + "\nX", {"", "abcde", "    X", ""}, {2, 4}},
          {"IND",
           full + "\x1b"
                  "DX",
           {"", "abcde", "    X", ""},
           {2, 4}},
          {"RI", full + "\x1bMX", {"    X", "abcde", "", ""}, {0, 4}},
          {"LF at the bottom", "\x1b[4;1Habcde\nX", {"", "", "abcde", "    X"}, {3, 4}},
          {"ECH", full + "\x1b[XX", {"", "abcdX", "", ""}, {1, 4}},
          {"DCH", full + "\x1b[PX", {"", "abcdX", "", ""}, {1, 4}},
          {"ICH", full + "\x1b[@X", {"", "abcdX", "", ""}, {1, 4}},
          {"CUU", full + "\x1b[AX", {"    X", "abcde", "", ""}, {0, 4}},
          {"CR", full + "\rX", {"", "Xbcde", "", ""}, {1, 1}},
          // EL keeps the wrap: xterm ends it, VTE and tmux do not.
          {"EL", full + "\x1b[KX", {"", "abcde", "X", ""}, {2, 1}},
      },
      5, 4);
}

TEST(Divergence, ColumnModeClearsHomesAndResetsMarginsWhenAllowed) {
  const std::string screen = "ab\r\ncd\x1b[2;3r\x1b[3;2H";
  run(
      {
          {"not allowed", screen + "\x1b[?3h", {"ab", "cd", "", ""}, {2, 1}},
          {"132 columns", "\x1b[?40h" + screen + "\x1b[?3hX", {"X", "", "", ""}, {0, 1}},
          {"80 columns", "\x1b[?40h" + screen + "\x1b[?3lX", {"X", "", "", ""}, {0, 1}},
          // With the margins gone a line feed on row 3 moves down instead of scrolling rows 2-3.
          {"margins reset", "\x1b[?40h" + screen + "\x1b[?3h\x1b[3;1Hy\nz", {"", "", "y", " z"}, {3, 2}},
          {"origin mode homes to the top", "\x1b[?40h\x1b[?6h" + screen + "\x1b[?3hX", {"X", "", "", ""}, {0, 1}},
      },
      5, 4);
}

TEST(Divergence, C1ControlsInUtf8AreControlsAndNeverPrint) {
  // clang-format off
  run({
          {"CSI", "abc\xc2\x9b" "2Dd", {"adc", "", ""}, {0, 2}},
          {"NEL", "ab\xc2\x85" "c", {"ab", "c", ""}, {1, 1}},
          {"IND", "ab\xc2\x84" "c", {"ab", "  c", ""}, {1, 3}},
          {"RI", "\r\nab\xc2\x8d" "c", {"  c", "ab", ""}, {0, 3}},
          {"OSC", "\xc2\x9d" "0;title\x07x", {"x", "", ""}, {0, 1}},
          {"DCS", "\xc2\x90" "$qm\x1b\\x", {"x", "", ""}, {0, 1}},
          // Inside a string U+009C is text, as in xterm and tmux: BEL ends it.
          {"ST inside a string", "\xc2\x9d" "0;t\xc2\x9cx\x07y", {"y", "", ""}, {0, 1}},
          {"APC", "a\xc2\x9f" "apc\x1b\\b", {"ab", "", ""}, {0, 2}},
          {"controls without a meaning", "a\xc2\x80\xc2\x81\xc2\x99\xc2\x9c" "b", {"ab", "", ""}, {0, 2}},
          {"HTS", "\xc2\x9b" "3g\x1b[3G\xc2\x88\rx\ty", {"x y", "", ""}, {0, 3}},
          // The raw bytes are malformed UTF-8, shown as such.
          {"raw C1 bytes", "a\x9b" "2Db", {"a\xef\xbf\xbd" "2Db", "", ""}, {0, 5}},
      },
      10, 3);
  // clang-format on
}

}  // namespace
}  // namespace ostrel::term
