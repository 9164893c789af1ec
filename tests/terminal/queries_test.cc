// What programs ask the terminal: each request's bytes and the bytes sent
// back (colours, sizes, modes, version, status strings), colour sets and
// their resets, and OSC 52 clipboard writes (reads are never answered).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "terminal_fixture.h"

namespace ostrel::term {
namespace {

using testing::TerminalFixture;

// The defaults that the resets must bring back. Entries not set here keep Palette's own values,
// which is why resetting colour 2 in the table below yields 0000/cdcd/0000 rather than a theme
// colour.
Palette theme() {
  Palette p;
  p.foreground = 0xEEECE6;
  p.background = 0x0B0C0E;
  p.cursor = 0xF7F3EB;
  p.indexed[1] = 0xDC6268;
  return p;
}

// A 20 x 5 terminal whose view has 8 x 19 pixel cells.
struct QueryFixture : TerminalFixture {
  // The pixel size covers the whole text area, so a cell is 160 / 20 = 8 wide and 95 / 5 = 19
  // high.
  QueryFixture() {
    term.setDefaultColors(theme());
    term.resize(20, 5, 160, 95);
  }
};

// A request may hold several sequences; the answer is everything sent back for them, joined in
// order, and an empty answer means the terminal must stay silent. To check a set, a row follows it
// with a query of the same colour.
TEST(Queries, AnswerWithTheBytesXtermSends) {
  struct Case {
    std::string request;
    std::string answer;
  };
  // Colours are kept at eight bits a channel and reported with each byte doubled, so 0x0B reads
  // 0b0b. The two number forms scale differently: in #123 the digits are the high ones, giving 10,
  // 20, 30, while rgb: stretches each channel to its full range, so f becomes ff and 123 becomes
  // 12. When one sequence lists several colours, each further value goes to the next number: 10,
  // then 11, then 12.
  const std::vector<Case> cases = {
      // Colours, ending as the request ended (BEL or ST).
      {"\x1b]11;?\x07", "\x1b]11;rgb:0b0b/0c0c/0e0e\x07"},
      {"\x1b]10;?\x1b\\", "\x1b]10;rgb:eeee/ecec/e6e6\x1b\\"},
      {"\x1b]12;?\x07", "\x1b]12;rgb:f7f7/f3f3/ebeb\x07"},
      {"\x1b]10;?;?\x07", "\x1b]10;rgb:eeee/ecec/e6e6\x07\x1b]11;rgb:0b0b/0c0c/0e0e\x07"},
      {"\x1b]4;1;?;255;?\x1b\\", "\x1b]4;1;rgb:dcdc/6262/6868\x1b\\\x1b]4;255;rgb:eeee/eeee/eeee\x1b\\"},
      {"\xc2\x9d"
       "11;?\x1b\\",
       "\x1b]11;rgb:0b0b/0c0c/0e0e\x1b\\"},  // OSC as C1 in UTF-8
      {"\x1b]4;256;?\x07\x1b]4;x;?\x07", ""},
      // Sets, in xterm's number forms, and their resets.
      {"\x1b]11;#102030\x07\x1b]11;?\x07", "\x1b]11;rgb:1010/2020/3030\x07"},
      {"\x1b]11;#123\x07\x1b]11;?\x07", "\x1b]11;rgb:1010/2020/3030\x07"},
      {"\x1b]11;#111222333\x07\x1b]11;?\x07", "\x1b]11;rgb:1111/2222/3333\x07"},
      {"\x1b]10;rgb:f/80/123\x07\x1b]10;?\x07", "\x1b]10;rgb:ffff/8080/1212\x07"},
      {"\x1b]10;red\x07\x1b]10;rgb:1/2\x07\x1b]10;?\x07", "\x1b]10;rgb:eeee/ecec/e6e6\x07"},
      {"\x1b]10;#000000;#ffffff\x07\x1b]11;?\x07", "\x1b]11;rgb:ffff/ffff/ffff\x07"},
      {"\x1b]11;#fff000\x07\x1b]111\x07\x1b]11;?\x07", "\x1b]11;rgb:0b0b/0c0c/0e0e\x07"},
      {"\x1b]10;#fff000\x07\x1b]12;#fff000\x07\x1b]110\x07\x1b]112\x07\x1b]10;?;?;?\x07",
       "\x1b]10;rgb:eeee/ecec/e6e6\x07\x1b]11;rgb:0b0b/0c0c/0e0e\x07\x1b]12;rgb:f7f7/f3f3/ebeb\x07"},
      {"\x1b]4;1;#00ff00;2;#00ff00\x07\x1b]104;1\x07\x1b]4;1;?;2;?\x07",
       "\x1b]4;1;rgb:dcdc/6262/6868\x07\x1b]4;2;rgb:0000/ffff/0000\x07"},
      {"\x1b]4;2;#123456\x07\x1b]104\x07\x1b]4;2;?\x07", "\x1b]4;2;rgb:0000/cdcd/0000\x07"},
      {"\x1b]11;#fff000\x07\x1b"
       "c\x1b]11;?\x07",
       "\x1b]11;rgb:0b0b/0c0c/0e0e\x07"},
      // Sizes: the text area and a cell in pixels, the screen in cells.
      {"\x1b[14t", "\x1b[4;95;160t"},
      {"\x1b[16t", "\x1b[6;19;8t"},
      {"\x1b[18t", "\x1b[8;5;20t"},
      {"\x1b[21t\x1b[20t\x1b[9;1t\x1b[8;1;1t", ""},  // titles and window changes: never
      // Modes: 1 set, 2 reset, 0 unknown, 3 / 4 permanently set / reset.
      {"\x1b[?1007$p", "\x1b[?1007;1$y"},
      {"\x1b[?1007l\x1b[?1007$p", "\x1b[?1007;2$y"},
      {"\x1b[?2026h\x1b[?2026$p", "\x1b[?2026;1$y"},
      {"\x1b[?3h\x1b[?3$p\x1b[?40$p", "\x1b[?3;2$y\x1b[?40;2$y"},
      {"\x1b[?40h\x1b[?3h\x1b[?3$p", "\x1b[?3;1$y"},
      {"\x1b[?12h\x1b[?12$p\x1b[?25$p\x1b[?1049$p", "\x1b[?12;1$y\x1b[?25;1$y\x1b[?1049;2$y"},
      {"\x1b[?2$p\x1b[?4$p\x1b[?45$p", "\x1b[?2;3$y\x1b[?4;4$y\x1b[?45;4$y"},
      {"\x1b[2$p\x1b[12$p\x1b[20$p\x1b[99$p", "\x1b[2;4$y\x1b[12;3$y\x1b[20;2$y\x1b[99;0$y"},
      // Device attributes.
      {"\x1b[>c\x1b[>0c", "\x1b[>1;10;0c\x1b[>1;10;0c"},
      {"\x1b[>1q", ""},
      // Status strings: the graphic rendition, the margins, the cursor style.
      {"\x1bP$qm\x1b\\", "\x1bP1$r0m\x1b\\"},
      {"\x1b[1;3;4;7;31;48;5;200m\x1bP$qm\x1b\\", "\x1bP1$r0;1;3;4;7;31;48;5;200m\x1b\\"},
      {"\x1b[2;9;95;104m\x1bP$qm\x1b\\", "\x1bP1$r0;2;9;95;104m\x1b\\"},
      {"\x1b[38;2;1;2;3m\x1bP$qm\x1b\\", "\x1bP1$r0;38;2;1;2;3m\x1b\\"},
      {"\x1b[4:3;53;58:5:9m\x1bP$qm\x1b\\", "\x1bP1$r0;4:3;53;58;5;9m\x1b\\"},
      {"\x1b[21;58:2::1:2:3m\x1bP$qm\x1b\\", "\x1bP1$r0;4:2;58;2;1;2;3m\x1b\\"},
      {"\x1b[4:1m\x1bP$qm\x1b\\", "\x1bP1$r0;4m\x1b\\"},
      {"\x1bP$qr\x1b\\", "\x1bP1$r1;5r\x1b\\"},
      {"\x1b[2;4r\x1bP$qr\x1b\\", "\x1bP1$r2;4r\x1b\\"},
      {"\x1b[4 q\x1bP$q q\x1b\\\x1b[5 q\x1bP$q q\x1b\\", "\x1bP1$r4 q\x1b\\\x1bP1$r5 q\x1b\\"},
      {"\x1b[5 q\x1b[0 q\x1bP$q q\x1b\\\x1b[3 q\x1b[7 q\x1bP$q q\x1b\\", "\x1bP1$r2 q\x1b\\\x1bP1$r3 q\x1b\\"},
      {"\x1bP$qx\x1b\\\x1bP$q\x1b\\", "\x1bP0$r\x1b\\\x1bP0$r\x1b\\"},
      {"\xc2\x90$qr\x1b\\", "\x1bP1$r1;5r\x1b\\"},
      {"\x1bP1$qm\x1b\\\x1bP+q544e\x1b\\", "\x1bP1$r0m\x1b\\"},  // XTGETTCAP is not answered
      // Cursor reports through C1 in UTF-8.
      {"\x1b[3;7H\xc2\x9b"
       "6n",
       "\x1b[3;7R"},
      // Clipboard reads: never, whatever the target.
      {"\x1b]52;c;?\x07\x1b]52;p;?\x1b\\\x1b]52;;?\x07", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.request));
    // A new terminal for each row, as the requests change colours, modes and margins that would
    // alter later answers.
    QueryFixture t;
    t.feed(c.request);
    EXPECT_EQ(t.sent, c.answer);
  }
}

// Only the name, the framing and the presence of a digit are checked, so a new version number does
// not break the test.
TEST(Queries, VersionNamesTheProgram) {
  for (const char* request : {"\x1b[>q", "\x1b[>0q"}) {
    QueryFixture t;
    t.feed(request);
    // The bytes are printed on failure, since this check alone would not show what came back
    // instead.
    ASSERT_TRUE(t.sent.starts_with("\x1bP>|Ostrel ")) << t.sent;
    EXPECT_TRUE(t.sent.ends_with("\x1b\\"));
    EXPECT_NE(t.sent.find_first_of("0123456789"), std::string::npos);
  }
}

// Uses the plain fixture on purpose: QueryFixture already passes a pixel size. Without one, the
// requests for pixels get no reply, while the size in cells is still known.
TEST(Queries, SizesInPixelsAreNotAnsweredUntilTheViewTellsThem) {
  TerminalFixture t(20, 5);
  t.feed("\x1b[14t\x1b[16t\x1b[18t");
  EXPECT_EQ(t.sent, "\x1b[8;5;20t");
  // Replies accumulate, so the first one must go before the next comparison.
  t.sent.clear();
  t.term.resize(20, 5, 200, 100);  // a new font: the same cells, other pixels
  t.feed("\x1b[16t");
  // Height comes before width: 100 / 5 = 20, then 200 / 20 = 10.
  EXPECT_EQ(t.sent, "\x1b[6;20;10t");
}

TEST(Queries, ColourSetsChangeTheColoursInEffectAndRepaint) {
  QueryFixture t;
  // Drops the damage left by setting up, so that what is found below comes from the colour sets.
  t.term.clearDamage();
  t.feed("\x1b]11;#203040\x07\x1b]4;3;rgb:ff/00/00\x07");
  EXPECT_EQ(t.term.colors().background, 0x203040u);
  EXPECT_EQ(t.term.colors().indexed[3], 0xFF0000u);
  // The last row, where nothing was printed: a colour change must repaint even rows whose text did
  // not change.
  EXPECT_TRUE(t.term.rowDamaged(ScreenRow(4)));
  t.feed("\x1b]104;3\x1b\\\x1b]111\x1b\\");
  // Compares the whole palette, so a reset that disturbed some other entry would fail too.
  EXPECT_EQ(t.term.colors(), theme());
}

// "QUJD" is Base64 for "ABC".
std::string base64Abc(size_t times) {
  std::string out;
  // Each repeat is four characters that decode to three bytes; the callers below ask for enough of
  // them to pass the clipboard limits.
  out.reserve(times * 4);
  for (size_t i = 0; i < times; ++i) out += "QUJD";
  return out;
}

// In the target field, c or an empty field means the clipboard, p and s mean the primary
// selection, and several letters may be combined. Digits name cut buffers and are passed over, so
// s0 still writes to primary while 0 alone writes nothing.
TEST(Queries, ClipboardWritesCarryDecodedUtf8ToTheirTargets) {
  struct Case {
    std::string request;
    // No value means the clipboard callback must not run at all.
    std::optional<ClipboardWrite> write;
  };
  // The two oversized rows hit different limits. Repeating maxClipboardBytes / 3 + 1 times always
  // decodes to more than the limit: with a limit of 10 it would be 4 repeats, or 12 bytes. The
  // last row passes the parser's own cap on the string, and the truncated remainder must be
  // dropped, not copied in part. Padding is optional, as aGk without its equals sign shows.
  const std::vector<Case> cases = {
      {"\x1b]52;c;aGk=\x07", ClipboardWrite{true, false, "hi"}},
      {"\x1b]52;;aGk\x1b\\", ClipboardWrite{true, false, "hi"}},
      {"\x1b]52;p;w6k=\x07", ClipboardWrite{false, true, "\xc3\xa9"}},
      {"\x1b]52;s0;aGk=\x07", ClipboardWrite{false, true, "hi"}},
      {"\x1b]52;cp;aGk=\x07", ClipboardWrite{true, true, "hi"}},
      {"\x1b]52;c;" + base64Abc(5000) + "\x07", ClipboardWrite{true, false,
                                                               [] {
                                                                 // The expected 15000 bytes are built directly,
                                                                 // without going through Base64, to match 20000
                                                                 // encoded characters.
                                                                 std::string s;
                                                                 for (int i = 0; i < 5000; ++i) s += "ABC";
                                                                 return s;
                                                               }()}},
      {"\x1b]52;0;aGk=\x07", std::nullopt},                                                          // cut buffers only
      {"\x1b]52;c;a!k=\x07", std::nullopt},                                                          // not Base64
      {"\x1b]52;c;/w==\x07", std::nullopt},                                                          // not UTF-8
      {"\x1b]52;c;\x07", std::nullopt},                                                              // nothing to copy
      {"\x1b]52;c;?\x07", std::nullopt},                                                             // a read
      {"\x1b]52;c;" + base64Abc(Terminal::maxClipboardBytes / 3 + 1) + "\x07", std::nullopt},        // too long
      {"\x1b]52;c;" + base64Abc(Parser::maxClipboardStringLength / 4 + 10) + "\x07", std::nullopt},  // cut short
  };
  for (const auto& c : cases) {
    // Shortened because the oversized requests would flood the trace.
    SCOPED_TRACE(::testing::PrintToString(c.request.substr(0, 40)));
    QueryFixture t;
    std::vector<ClipboardWrite> writes;
    t.term.onClipboard([&](const ClipboardWrite& w) { writes.push_back(w); });
    // The trailing z shows that the parser is back in plain text after the string: were any of the
    // payload printed, the row would hold more than z.
    t.feed(c.request + "z");
    EXPECT_EQ(t.sent, "");
    EXPECT_EQ(t.row(0), "z");
    // Must stop the test on a mismatch, because writes[0] is read below.
    ASSERT_EQ(writes.size(), c.write ? 1u : 0u);
    // Rows that expect no write end here, before the empty optional is dereferenced.
    if (!c.write) continue;
    EXPECT_EQ(writes[0].clipboard, c.write->clipboard);
    EXPECT_EQ(writes[0].primary, c.write->primary);
    EXPECT_EQ(writes[0].text, c.write->text);
  }
}

}  // namespace
}  // namespace ostrel::term
