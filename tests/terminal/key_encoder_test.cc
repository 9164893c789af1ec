// The key table: first matching rule wins, modifier parameter m.
#include <gtest/gtest.h>

#include "terminal/key_encoder.h"
#include "terminal/mouse_encoder.h"
#include "terminal_fixture.h"

namespace ostrel::term {
namespace {

// One row of the table. Empty bytes mean the encoder has nothing to send for that key in that
// state.
struct KeyCase {
  Key key;
  const char* mods;     // any of "a", "c", "s"
  const char* context;  // "" or any of "app", "nl", "alt"
  // A std::string rather than a C string, because Ctrl+Space encodes as a single NUL byte, which a
  // C string would show as empty.
  std::string bytes;
};

// The braces fill KeyMods by position as alt, ctrl, shift; all three are bools, so a changed
// member order would still compile and mix up the modifiers.
KeyMods parseMods(std::string_view m) { return {m.find('a') != m.npos, m.find('c') != m.npos, m.find('s') != m.npos}; }

// Where a sequence carries m, it is 1 plus 1 for Shift, 2 for Alt and 4 for Ctrl, so Alt+Ctrl+End
// gives 7. Arrows bend this: Alt alone is sent as 5, like Ctrl, and Ctrl+Shift+Right stays 5.
TEST(KeyEncoder, FollowsTheKeyTable) {
  // Kept apart from what follows, since a hex escape swallows later hex digits: in Alt+B's bytes
  // the B would join the number.
  const std::string E = "\x1b";
  const std::vector<KeyCase> cases = {
      {Key::escape, "", "", E},
      {Key::escape, "cs", "", E},
      {Key::tab, "", "", "\t"},
      {Key::tab, "s", "", E + "[Z"},
      {Key::enter, "", "", "\r"},
      {Key::enter, "", "nl", "\r\n"},
      {Key::enter, "s", "nl", E + "OM"},
      {Key::keypadEnter, "", "", "\r"},
      {Key::keypadEnter, "s", "nl", "\r\n"},
      {Key::backspace, "", "", "\x7f"},
      {Key::backspace, "c", "", "\x08"},
      {Key::backspace, "a", "", "\x17"},
      {Key::backspace, "ac", "", "\x08"},
      {Key::up, "", "", E + "[A"},
      {Key::down, "", "app", E + "OB"},
      {Key::right, "", "", E + "[C"},
      {Key::left, "", "app", E + "OD"},
      {Key::up, "c", "", E + "[1;5A"},
      {Key::down, "a", "app", E + "[1;5B"},
      {Key::up, "cs", "", ""},  // shifted arrows on the main screen belong to the view
      {Key::up, "cs", "alt", E + "[1;6A"},
      {Key::right, "c", "", E + "[1;5C"},
      {Key::left, "a", "", E + "[1;5D"},
      {Key::right, "cs", "", E + "[1;5C"},  // Ctrl wins for Right/Left even with Shift
      {Key::left, "as", "alt", E + "[1;4D"},
      {Key::up, "s", "alt", E + "[1;2A"},
      {Key::down, "s", "", ""},
      {Key::home, "", "", E + "[H"},
      {Key::end, "", "app", E + "OF"},
      {Key::home, "s", "app", E + "[1;2H"},
      {Key::end, "ac", "", E + "[1;7F"},
      {Key::insert, "", "", E + "[2~"},
      {Key::del, "", "", E + "[3~"},
      {Key::del, "s", "", E + "[3;2~"},
      {Key::insert, "acs", "", E + "[2;8~"},
      {Key::pageUp, "", "", E + "[5~"},
      {Key::pageDown, "s", "", E + "[6~"},
      {Key::pageUp, "c", "", E + "[5;5~"},
      {Key::pageDown, "as", "", E + "[6;4~"},
      {Key::f1, "", "", E + "OP"},
      {Key::f4, "", "", E + "OS"},
      {Key::f2, "s", "", E + "O2Q"},
      {Key::f5, "", "", E + "[15~"},
      {Key::f6, "", "", E + "[17~"},
      {Key::f10, "", "", E + "[21~"},
      {Key::f11, "", "", E + "[23~"},
      {Key::f12, "c", "", E + "[24;5~"},
      {Key::space, "c", "", std::string(1, '\0')},
      {Key::space, "", "", ""},
      {Key::a, "c", "", "\x01"},
      {Key::c, "c", "", "\x03"},
      {Key::l, "c", "", "\x0c"},
      {Key::z, "c", "", "\x1a"},
      {Key::c, "cs", "", ""},
      {Key::c, "ac", "", ""},
      {Key::b, "a", "", E + "B"},
      {Key::b, "as", "", ""},
      {Key::q, "", "", ""},
      {Key::q, "s", "", ""},
  };
  for (const auto& c : cases) {
    const std::string_view context = c.context;
    // Fresh for each row, so a mode set by one case cannot leak into the next.
    Modes modes;
    modes.applicationCursor = context.find("app") != context.npos;
    modes.newLine = context.find("nl") != context.npos;
    // The alternate screen travels as its own argument, not in Modes; it decides whether shifted
    // Up and Down are sent at all.
    const bool alt = context.find("alt") != context.npos;
    SCOPED_TRACE(::testing::Message() << "key " << int(c.key) << " mods " << c.mods << " " << c.context);
    EXPECT_EQ(encodeKey(c.key, parseMods(c.mods), modes, alt), c.bytes);
  }
}

// The sent bytes pile up over the calls, so one comparison covers three keys in order and shows
// that the unhandled q added nothing.
TEST(KeyEncoder, TerminalSendsEncodedKeysAndReportsUnhandledOnes) {
  testing::TerminalFixture t;
  EXPECT_TRUE(t.term.keyInput(Key::up, {}));
  t.feed("\x1b[?1h");
  EXPECT_TRUE(t.term.keyInput(Key::up, {}));
  EXPECT_TRUE(t.term.keyInput(Key::c, {.ctrl = true}));
  EXPECT_FALSE(t.term.keyInput(Key::q, {}));
  EXPECT_EQ(t.sent, "\x1b[A\x1bOA\x03");
  // On the alternate screen Shift+Up has bytes; on the main screen the table expects none.
  t.feed("\x1b[?1049h");
  EXPECT_EQ(t.term.encodeKey(Key::up, {.shift = true}), "\x1b[1;2A");
}

// One Modes object is changed step by step, so the order of the checks matters.
TEST(MouseEncoder, ReportsOnlyWhatTheModeAsksFor) {
  Modes modes;
  MouseEvent press{MouseButton::left, MouseAction::press, 2, ScreenRow(4), {}};
  EXPECT_EQ(encodeMouse(press, modes), "");
  modes.mouse = MouseTracking::clicks;
  // The legacy form adds 32 to the button and 33 to the zero-based position: column 2 becomes
  // 0x23, row 4 becomes 0x25.
  EXPECT_EQ(encodeMouse(press, modes), "\x1b[M\x20\x23\x25");
  MouseEvent release = press;
  release.action = MouseAction::release;
  // A legacy release has button code 3 (32 + 3 = 0x23) and does not say which button went up.
  EXPECT_EQ(encodeMouse(release, modes), "\x1b[M\x23\x23\x25");
  MouseEvent drag{MouseButton::left, MouseAction::motion, 3, ScreenRow(4), {}};
  MouseEvent hover{MouseButton::none, MouseAction::motion, 3, ScreenRow(4), {}};
  EXPECT_EQ(encodeMouse(drag, modes), "");
  modes.mouse = MouseTracking::drag;
  modes.sgrMouse = true;
  // SGR writes one-based decimals; 32 marks motion and the left button adds 0.
  EXPECT_EQ(encodeMouse(drag, modes), "\x1b[<32;4;5M");
  EXPECT_EQ(encodeMouse(hover, modes), "");
  modes.mouse = MouseTracking::motion;
  // Motion with no button held is 32 + 3.
  EXPECT_EQ(encodeMouse(hover, modes), "\x1b[<35;4;5M");
  // Unlike the legacy form, SGR keeps the button and marks the release with a final m.
  EXPECT_EQ(encodeMouse(release, modes), "\x1b[<0;3;5m");
  MouseEvent wheel{MouseButton::wheelDown, MouseAction::press, 0, ScreenRow(0), {.ctrl = true}};
  // Wheel down is 64 + 1, and Ctrl adds 16.
  EXPECT_EQ(encodeMouse(wheel, modes), "\x1b[<81;1;1M");
  modes.sgrMouse = false;
  // Column 300 would need the value 333, more than one byte holds.
  MouseEvent far{MouseButton::left, MouseAction::press, 300, ScreenRow(0), {}};
  EXPECT_EQ(encodeMouse(far, modes), "");  // does not fit the legacy form
  // Focus reports have their own flag: full mouse tracking is on here, yet nothing is sent.
  EXPECT_EQ(encodeFocus(true, modes), "");
  modes.focusEvents = true;
  EXPECT_EQ(encodeFocus(true, modes), "\x1b[I");
  EXPECT_EQ(encodeFocus(false, modes), "\x1b[O");
}

}  // namespace
}  // namespace ostrel::term
