// What programs see of the emulator: printing, wide and combining
// characters, editing, modes, the alternate screen, answers and callbacks.
#include <gtest/gtest.h>

#include "terminal_fixture.h"

namespace ostrel::term {
namespace {

using testing::TerminalFixture;
using Rows = std::vector<std::string>;

// Writes control sequences to a terminal and checks what can be observed from outside: rows, cell
// styles, cursor, modes, damage, callbacks and the bytes sent back. Input goes through feed() to
// Terminal::write(), and the checks follow directly, with no waiting. Answers reach the fixture's
// output callback, which appends them to sent. Table-driven tests build a new terminal for each
// case, because margins, modes and tab stops outlast the sequence that set them.
TEST(Screen, EditingSequences) {
  struct Case {
    const char* name;
    std::string input;
    Rows screen;
  };
  // Sequences count rows and columns from 1, the expected rows from 0. In "insert and delete
  // chars", two blanks go in at column 1, giving "a  bcdef"; deleting at column 5 then removes the
  // "d" and leaves "a  bcef".
  const std::vector<Case> cases = {
      {"cursor addressing", "\x1b[2;3Hx\x1b[1;1Hy\x1b[3;10Hz", {"y", "  x", "         z"}},
      {"relative moves clamp", "\x1b[5Bd\x1b[99Cr\x1b[99Au\x1b[99Dl", {"l        u", "", "d        r"}},
      {"erase in line", "abcdef\x1b[3D\x1b[K\r\nabcdef\x1b[3D\x1b[1K\r\nabcdef\x1b[2K", {"abc", "    ef", ""}},
      {"erase in display", "aaa\r\nbbb\r\nccc\x1b[2;2H\x1b[J", {"aaa", "b", ""}},
      {"insert and delete chars", "abcdef\x1b[1;2H\x1b[2@\x1b[1;6H\x1b[P", {"a  bcef"}},
      {"erase chars", "abcdef\x1b[1;2H\x1b[3X", {"a   ef"}},
      {"tab stops", "a\tb\x1b[3g\r\x1b[4C\x1bH\r\tc\tx", {"a   c   bx"}},
      {"back tab", "\x1b[1;10H\x1b[Zx", {"        x"}},
      {"repeat", "ab\x1b[3b", {"abbbb"}},
      {"line drawing",
       "\x1b(0lqk\x1b(B\x0e"
       "x\x0f",
       {"\u250C\u2500\u2510x"}},
      {"line drawing in G1",
       "\x1b)0a\x0eq\x0f"
       "b",
       {"a\u2500b"}},
      {"alignment test", "\x1b#8", {"EEEEEEEEEE", "EEEEEEEEEE", "EEEEEEEEEE"}},
      {"insert mode", "abc\r\x1b[4hXY\x1b[4l", {"XYabc"}},
      {"no auto-wrap", "\x1b[?7l0123456789abc", {"012345678c"}},
      {"origin mode", "\x1b[2;3r\x1b[?6h\x1b[1;1Ho\x1b[9;1Hb\x1b[?6l", {"", "o", "b"}},
      {"scroll up and down", "1\r\n2\r\n3\x1b[S\x1b[2T", {"", "", "2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalFixture t(10, 3);
    t.feed(c.input);
    Rows screen = t.screen();
    // A case may list fewer rows than the screen has; the actual screen is cut to that number, so
    // rows left out are not checked.
    screen.resize(c.screen.size());
    EXPECT_EQ(screen, c.screen);
  }
}

TEST(Screen, WideCharactersTakeTwoCellsAndWrapWhole) {
  TerminalFixture t(5, 3);
  t.feed("ab\xE4\xB8\xAD\xF0\x9F\x98\x80");  // a b 中 😀: the emoji does not fit at column 4
  EXPECT_EQ(t.screen(), (Rows{"ab\u4E2D", "\U0001F600", ""}));
  // The column the emoji could not use holds no character, which tells it from a typed space.
  EXPECT_EQ(t.cell(0, 4).codePoint(), 0u);
  EXPECT_TRUE(t.term.buffer().screenLine(ScreenRow(1)).wrapped());
  // The emoji covers columns 0 and 1 of the second row.
  EXPECT_EQ(t.cursor(), std::make_pair(1, 2));
  t.feed("\x1b[1;4Hx");  // overwriting half of a wide character blanks the other half
  // Column 4 of the sequence is column 3 here, the right half of the wide character in columns 2
  // and 3.
  EXPECT_EQ(t.row(0), "ab x");
  EXPECT_EQ(t.cell(0, 2).codePoint(), 0u);
  // A width left at 2 would still claim the column that now holds "x".
  EXPECT_EQ(t.cell(0, 2).width(), 1);
}

TEST(Screen, CombiningMarksJoinThePreviousCell) {
  TerminalFixture t(6, 2);
  // The marks take no column of their own: e, x, the wide character, a and b fill 1 + 1 + 2 + 1 +
  // 1 = 6 columns, so "c" wraps with its mark.
  t.feed(
      "e\xCC\x81x\xE4\xB8\xAD\xCC\x88"
      "abc\xCC\x81");  // é x 中̈ a b ć (c at the last column)
  EXPECT_EQ(t.row(0), "e\u0301x\u4E2D\u0308ab");
  EXPECT_EQ(t.row(1), "c\u0301");
  EXPECT_EQ(t.cursor(), std::make_pair(1, 1));
  const Line& line = t.term.buffer().screenLine(ScreenRow(0));
  // Six columns give five code points, since the second half of the wide character adds none;
  // marks are read separately through combining().
  EXPECT_EQ(line.text(0, 6), U"ex\u4E2Dab");  // one code point per cell
  EXPECT_EQ(line.combining(2), U"\u0308");
  t.feed("\x1b[1;1Hz");
  EXPECT_EQ(t.row(0), "zx\u4E2D\u0308ab");  // overwriting drops the marks
}

TEST(Screen, ScrollbackKeepsTheConfiguredNumberOfLines) {
  TerminalFixture t(10, 2, 3);
  // The last line break leaves "l9" above an empty row, so l0 to l8 have scrolled off and a limit
  // of 3 keeps l6 to l8.
  for (int i = 0; i < 10; ++i) t.feed("l" + std::to_string(i) + "\r\n");
  const Buffer& b = t.term.mainBuffer();
  EXPECT_EQ(b.scrollbackCount(), 3);
  // Index 0 is the oldest line still kept, not the first one ever printed.
  EXPECT_EQ(TerminalFixture::text(b, LineIndex(0)), "l6");
  EXPECT_EQ(t.row(0), "l9");
}

TEST(Screen, AlternateScreenKeepsTheMainScreen) {
  for (const char* mode : {"47", "1047", "1049"}) {
    SCOPED_TRACE(mode);
    TerminalFixture t(10, 3);
    t.feed("main\r\nsecond");
    t.feed(std::string("\x1b[?") + mode + "h");
    EXPECT_TRUE(t.term.usingAltBuffer());
    EXPECT_EQ(t.screen(), (Rows{"", "", ""}));
    // Five lines on three rows scroll twice; the lines pushed out are kept neither here nor in the
    // main buffer's scrollback.
    t.feed("\x1b[Hfull\r\n1\r\n2\r\n3\r\n4");
    EXPECT_EQ(t.term.altBuffer().scrollbackCount(), 0);
    t.feed(std::string("\x1b[?") + mode + "l");
    EXPECT_FALSE(t.term.usingAltBuffer());
    EXPECT_EQ(t.screen(), (Rows{"main", "second", ""}));
    EXPECT_EQ(t.term.mainBuffer().scrollbackCount(), 0);
    // The cursor is compared for 1049 alone, the mode that saves it on entry and restores it on
    // leaving.
    if (std::string(mode) == "1049") {
      EXPECT_EQ(t.cursor(), std::make_pair(1, 6));
    }
  }
}

TEST(Screen, SavesAndRestoresTheCursorWithItsPen) {
  TerminalFixture t(10, 3);
  // The literals are split because a hex escape takes every hex digit after it: "\x1b7" would be
  // one escape, not ESC and 7. The red pen is saved at row 1, column 2, reset, and brought back
  // before "x" is printed.
  t.feed(
      "\x1b[2;3H\x1b[31m\x1b"
      "7\x1b[0m\x1b[H\x1b"
      "8x");
  EXPECT_EQ(t.cursor(), std::make_pair(1, 3));
  EXPECT_EQ(t.cell(1, 2).fg(), Color::palette(1));
}

TEST(Screen, GraphicRenditionSetsCellStyles) {
  TerminalFixture t(20, 2);
  // Each letter is printed right after a change of pen, so the cell at its column records the pen
  // at that moment: a at column 0 up to i at column 8.
  t.feed(
      "\x1b[1;3;4;7;9ma\x1b[22;23;24;27;29mb\x1b[38;5;208;48;2;1;2;3mc\x1b[0m"
      "\x1b[38:2::10:20:30md\x1b[91;104me\x1b[39;49mf\x1b[4:3mg\x1b[4:0mh\x1b[38;5mi");
  EXPECT_EQ(t.cell(0, 0).attrs(), attrBold | attrItalic | attrUnderline | attrInverse | attrStrike);
  EXPECT_TRUE(t.cell(0, 1).plain());
  EXPECT_EQ(t.cell(0, 2).fg(), Color::palette(208));
  EXPECT_EQ(t.cell(0, 2).bg(), Color::rgb(1, 2, 3));
  // The colon form has an empty field between the 2 and the red value; it must not shift the three
  // components.
  EXPECT_EQ(t.cell(0, 3).fg(), Color::rgb(10, 20, 30));
  // Bright colours are the upper eight of the palette: 91 gives 1 + 8 = 9, and 104 gives 4 + 8 =
  // 12.
  EXPECT_EQ(t.cell(0, 4).fg(), Color::palette(9));
  EXPECT_EQ(t.cell(0, 4).bg(), Color::palette(12));
  EXPECT_TRUE(t.cell(0, 5).plain());
  // The underline style 3 is stored as a plain underline attribute, and style 0 switches it off.
  EXPECT_EQ(t.cell(0, 6).attrs(), attrUnderline);
  EXPECT_EQ(t.cell(0, 7).attrs(), 0);
  EXPECT_EQ(t.cell(0, 8).fg(), Color());  // incomplete colour: ignored
  t.feed("\x1b[44m\x1b[2K");
  EXPECT_EQ(t.cell(0, 19).bg(), Color::palette(4));  // erase takes the background
  EXPECT_TRUE(t.cell(0, 19).empty());
}

TEST(Screen, ModesFollowTheProgram) {
  TerminalFixture t;
  // The reference shows live state: it is taken once and read again after later feeds.
  const Modes& m = t.term.modes();
  EXPECT_TRUE(m.autoWrap);
  EXPECT_TRUE(m.cursorVisible);
  t.feed("\x1b[?1h\x1b[?25l\x1b[?2004h\x1b[20h\x1b[?1002h\x1b[?1006h\x1b[?1004h\x1b=");
  EXPECT_TRUE(m.applicationCursor);
  EXPECT_FALSE(m.cursorVisible);
  EXPECT_TRUE(m.bracketedPaste);
  EXPECT_TRUE(m.newLine);
  EXPECT_EQ(m.mouse, MouseTracking::drag);
  EXPECT_TRUE(m.sgrMouse);
  EXPECT_TRUE(m.focusEvents);
  EXPECT_TRUE(m.applicationKeypad);
  t.feed("\x1b[?1000l");  // resetting another tracking mode leaves this one
  EXPECT_EQ(m.mouse, MouseTracking::drag);
  t.feed("\x1b[?1002l\x1b[?1l\x1b[?25h\x1b[?2004l\x1b[20l");
  EXPECT_EQ(m.mouse, MouseTracking::none);
  EXPECT_FALSE(m.applicationCursor);
  EXPECT_TRUE(m.cursorVisible);
  EXPECT_FALSE(m.bracketedPaste);
  EXPECT_FALSE(m.newLine);
  t.feed("\x1b[5 q");
  EXPECT_EQ(m.cursorShape, CursorShape::bar);
}

TEST(Screen, NewLineModeAddsACarriageReturn) {
  TerminalFixture t(10, 3);
  // A bare line feed would leave "cd" starting at column 2; with the mode on it starts at column
  // 0.
  t.feed("\x1b[20hab\ncd");
  EXPECT_EQ(t.screen(), (Rows{"ab", "cd", ""}));
}

TEST(Screen, AnswersStatusRequestsThroughTheOutputCallback) {
  struct Case {
    std::string request;
    std::string answer;
  };
  // In the origin mode case the region starts at row 2, so 2;2 is the third screen row, yet the
  // report is relative to the region and says 2;2. In the mode reports 1 means set, 2 reset and 0
  // not recognised.
  const std::vector<Case> cases = {
      {"\x1b[c", "\x1b[?62;22c"},
      {"\x1b[0c", "\x1b[?62;22c"},
      {"\x1b[>c", "\x1b[>1;10;0c"},
      {"\x1b[5n", "\x1b[0n"},
      {"\x1b[3;7H\x1b[6n", "\x1b[3;7R"},
      {"\x1b[2;4r\x1b[?6h\x1b[2;2H\x1b[6n", "\x1b[2;2R"},
      {"\x1b[?2004h\x1b[?2004$p", "\x1b[?2004;1$y"},
      {"\x1b[?1$p", "\x1b[?1;2$y"},
      {"\x1b[?4242$p", "\x1b[?4242;0$y"},
      {"\x1b[4$p", "\x1b[4;2$y"},
      // Never answered: window title reports and clipboard reads.
      {"\x1b]2;secret\x07\x1b[21t\x1b[20t\x1b]52;c;?\x07", ""},
  };
  for (const auto& c : cases) {
    // The request is printed escaped, so that control bytes stay readable in a failure.
    SCOPED_TRACE(::testing::PrintToString(c.request));
    TerminalFixture t;
    t.feed(c.request);
    EXPECT_EQ(t.sent, c.answer);
  }
}

TEST(Screen, TitlesAndOtherOscStrings) {
  TerminalFixture t;
  std::string title;
  std::vector<std::pair<std::string, std::vector<std::string>>> osc;
  t.term.onTitle([&](std::string_view s) { title = s; });
  t.term.onOsc([&](std::string_view code, const std::vector<std::string>& args) { osc.emplace_back(code, args); });
  t.feed("\x1b]0;user@host: ~\x07");
  EXPECT_EQ(title, "user@host: ~");
  // Only the first semicolon separates code from title; later ones belong to the title.
  t.feed("\x1b]2;a;b\x1b\\");
  EXPECT_EQ(title, "a;b");
  EXPECT_EQ(t.term.title(), "a;b");
  t.feed("\x1b]133;A\x07\x1b]633;D;0\x1b\\\x1b]7;file://h/tmp\x07\x1b]133\x07\x1b]52;c;aGk=\x07");
  using Osc = std::pair<std::string, std::vector<std::string>>;
  // A code with no argument arrives with an empty list, not with one empty string.
  EXPECT_EQ(osc,
            (std::vector<Osc>{
                {"133", {"A"}}, {"633", {"D", "0"}}, {"7", {"file://h/tmp"}}, {"133", {}}}));  // 52 is the model's own
  EXPECT_EQ(t.sent, "");
}

TEST(Screen, FullResetClearsStateButKeepsTheScrollback) {
  TerminalFixture t(10, 3, 100);
  t.feed("old\r\nscreen\x1b[?1h\x1b[?2004h\x1b[31m\x1b[2;3r\x1b(0\x1b[?1049h");
  // Split for the same reason as above: "c" is a hex digit and would join the escape.
  t.feed(
      "\x1b"
      "c");
  EXPECT_FALSE(t.term.usingAltBuffer());
  EXPECT_FALSE(t.term.modes().applicationCursor);
  EXPECT_FALSE(t.term.modes().bracketedPaste);
  EXPECT_EQ(t.screen(), (Rows{"", "", ""}));
  EXPECT_EQ(t.cursor(), std::make_pair(0, 0));
  // "old" was on the main screen, not in the scrollback, when the reset came; the reset moves it
  // there and leaves the screen blank.
  EXPECT_EQ(TerminalFixture::text(t.term.mainBuffer(), LineIndex(0)), "old");
  t.feed("q\r\n\r\n\r\nz");  // plain text, plain charset, full-screen scrolling
  EXPECT_TRUE(t.cell(1, 0).plain());
  EXPECT_EQ(t.row(1), "");
  // The line-drawing set chosen before the reset would turn this "z" into a symbol.
  EXPECT_EQ(t.row(2), "z");
}

TEST(Screen, DamageIsRecordedPerRow) {
  TerminalFixture t(10, 4);
  // A new terminal may already have damage recorded, so it is cleared before the part under test.
  t.term.clearDamage();
  EXPECT_FALSE(t.term.anyDamage());
  t.feed("\x1b[3;1Hx");
  EXPECT_TRUE(t.term.anyDamage());
  // Row 0 is where the cursor started; leaving it without printing does not mark it.
  EXPECT_FALSE(t.term.rowDamaged(ScreenRow(0)));
  EXPECT_TRUE(t.term.rowDamaged(ScreenRow(2)));
  t.term.clearDamage();
  t.feed("\x1b[4;1H\n");  // a scroll moves every row
  for (ScreenRow r(0); r < ScreenRow(4); ++r) EXPECT_TRUE(t.term.rowDamaged(r));
}

}  // namespace
}  // namespace ostrel::term
