// Underline styles and colours, overline, the colon rule, OSC 8 hyperlinks
// kept per cell, and plain web addresses found in the text.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "terminal/links.h"
#include "tests/terminal/terminal_fixture.h"

namespace ostrel::term {
namespace {

using testing::TerminalFixture;

// Each case sends one SGR sequence, prints with the resulting pen, and then checks the pen and the
// printed cells separately, because a correct pen does not prove that the printing paths copied
// it.
TEST(Decorations, GraphicRenditionSetsUnderlineStylesColourAndOverline) {
  struct Case {
    const char* sgr;
    UnderlineStyle style;
    bool overline;
    Color underlineColor;
  };
  // An empty Color means that the underline has no colour of its own. The RGB form with colons is
  // accepted with and without the empty slot before the components. In the semicolon form the
  // colour takes exactly its own parameters, so the trailing 1 in 58;2;4;5;6;1 must not shift the
  // components 4, 5 and 6.
  const Case cases[] = {
      {"4", UnderlineStyle::single, false, {}},
      {"4:1", UnderlineStyle::single, false, {}},
      {"4:2", UnderlineStyle::double_, false, {}},
      {"4:3", UnderlineStyle::curly, false, {}},
      {"4:4", UnderlineStyle::dotted, false, {}},
      {"4:5", UnderlineStyle::dashed, false, {}},
      {"4:3;4:0", UnderlineStyle::none, false, {}},
      {"4:3;24", UnderlineStyle::none, false, {}},
      {"4:4;4:6", UnderlineStyle::dotted, false, {}},  // an unknown style changes nothing
      {"21", UnderlineStyle::double_, false, {}},
      {"4:3;4", UnderlineStyle::single, false, {}},
      {"53", UnderlineStyle::none, true, {}},
      {"53;55", UnderlineStyle::none, false, {}},
      {"4:3;58:5:196", UnderlineStyle::curly, false, Color::palette(196)},
      {"4;58:2::1:2:3", UnderlineStyle::single, false, Color::rgb(1, 2, 3)},
      {"4;58:2:1:2:3", UnderlineStyle::single, false, Color::rgb(1, 2, 3)},
      {"4;58;5;9", UnderlineStyle::single, false, Color::palette(9)},
      {"4;58;2;4;5;6;1", UnderlineStyle::single, false, Color::rgb(4, 5, 6)},
      {"4;58:5:9;59", UnderlineStyle::single, false, {}},
      {"4:2;53;58:5:9;0", UnderlineStyle::none, false, {}},
  };
  for (const Case& c : cases) {
    TerminalFixture t(10, 2);
    // The "m" ends the sequence. Then "a" and "b" take columns 0 and 1, and the wide character
    // takes columns 2 and 3.
    t.feed(std::string("\x1b[") + c.sgr + "mab\xE4\xB8\xAD");
    const Pen& pen = t.term.pen();
    EXPECT_EQ(pen.underline, c.style) << c.sgr;
    EXPECT_EQ(pen.overline, c.overline) << c.sgr;
    EXPECT_EQ(pen.underlineColor, c.underlineColor) << c.sgr;
    const Line& line = t.term.buffer().screenLine(ScreenRow(0));
    for (Column column : {0, 1, 2}) {  // the fast ASCII printer and a wide character
      const Cell cell = line.cell(column);
      EXPECT_EQ(cell.underlineStyle(), c.style) << c.sgr << " column " << column;
      // The attribute bit must agree with the style, so code that tests just the bit still sees
      // curly, dotted and dashed underlines.
      EXPECT_EQ(bool(cell.attrs() & attrUnderline), c.style != UnderlineStyle::none) << c.sgr;
      EXPECT_EQ(cell.overline(), c.overline) << c.sgr;
      EXPECT_EQ(line.extras(column).underlineColor, c.underlineColor) << c.sgr << " column " << column;
      // The decorations leave the colours alone.
      EXPECT_EQ(cell.fg(), Color()) << c.sgr;
      EXPECT_EQ(cell.bg(), Color()) << c.sgr;
    }
    // Column 4 is the first one after the wide character. A plain cell with empty extras there
    // shows that SGR 0 clears the style, the overline and the underline colour together.
    t.feed("\x1b[0mz");
    EXPECT_TRUE(line.cell(4).plain()) << c.sgr;
    EXPECT_TRUE(line.extras(4).empty()) << c.sgr;
  }
}

// Outside SGR, a sequence with a colon must be dropped whole and not run with its leading number.
// Inside SGR, just the sub-parameter that has no meaning is skipped.
TEST(Decorations, ColonsAreOnlyReadWhereSubParametersAreDefined) {
  struct Case {
    const char* bytes;  // after "\x1b[3;3H"
    std::pair<int, int> cursor;
    bool insert;
    bool originMode;
  };
  // The cursor starts at row 2, column 2, so a sequence that wrongly ran shows up as a move.
  // Setting margins or origin mode also homes the cursor, which is why {2, 2} is enough to show
  // that "1:2r" was ignored.
  const Case cases[] = {
      {"\x1b[1;1H", {0, 0}, false, false},  // the semicolon form moves
      {"\x1b[1:1H", {2, 2}, false, false},  // the colon form is ignored whole
      {"\x1b[2:1A", {2, 2}, false, false},   {"\x1b[1:C", {2, 2}, false, false},  {"\x1b[:2D", {2, 2}, false, false},
      {"\x1b[4h", {2, 2}, true, false},      {"\x1b[4:1h", {2, 2}, false, false}, {"\x1b[?6h", {0, 0}, false, true},
      {"\x1b[?6:1h", {2, 2}, false, false},  {"\x1b[1:2r", {2, 2}, false, false}, {"\x1b[2:0J", {2, 2}, false, false},
      {"\x1b[1:2;3m", {2, 2}, false, false},  // SGR: a stray sub-parameter is skipped, the rest applies
  };
  for (const Case& c : cases) {
    TerminalFixture t(10, 5);
    // The text on row 0 is there for the "2:0J" case: reading it as 2J would erase the row.
    t.feed("abc\r\n\x1b[3;3H").feed(c.bytes);
    // Adding 1 skips the escape byte, so the failure message stays readable in a terminal.
    EXPECT_EQ(t.cursor(), c.cursor) << c.bytes + 1;
    EXPECT_EQ(t.term.modes().insert, c.insert) << c.bytes + 1;
    EXPECT_EQ(t.term.modes().origin, c.originMode) << c.bytes + 1;
    EXPECT_EQ(t.row(0), "abc") << c.bytes + 1;  // no erase happened either
  }
  TerminalFixture t;
  t.feed("\x1b[1:2;3mx");
  // The 1 of "1:2" still sets bold although its sub-parameter is skipped, and the 3 after the
  // semicolon sets italic.
  EXPECT_EQ(t.cell(0, 0).attrs(), attrBold | attrItalic);
}

// The address of the cell's link, "" when it has none.
std::string linkOf(const TerminalFixture& t, const Line& line, Column column) {
  // A cell without a link carries id 0, for which find gives null, as it does for an id no longer
  // in the table. Both cases come out as an empty string.
  const LinkTable::Link* link = t.term.links().find(line.extras(column).link);
  return link ? link->uri : "";
}

// Links belong to cells, so they must move, vanish and scroll along with the characters. The edits
// work on one row: "a" at column 0, linked text in columns 1 to 8, and " b" after it without a
// link.
TEST(Hyperlinks, CellsKeepTheirLinkUntilOverwrittenOrErased) {
  TerminalFixture t(20, 3, 100);
  t.feed("a\x1b]8;;https://one.example/\x1b\\link\x1b[0m one\x1b]8;;\x1b\\ b");
  // The reference is good for the edits that stay on row 0. Once line feeds scroll the screen, the
  // row is looked up again by its index.
  const Line& line = t.term.buffer().screenLine(ScreenRow(0));
  for (Column c = 1; c <= 8; ++c) EXPECT_EQ(linkOf(t, line, c), "https://one.example/") << c;  // SGR 0 does not end it
  EXPECT_EQ(linkOf(t, line, 0), "");
  EXPECT_EQ(linkOf(t, line, 10), "");
  EXPECT_EQ(t.term.currentLink(), 0u);

  // Writing over part of it, inserting and deleting characters, erasing.
  t.feed("\x1b[1;3Hxy");
  // The link was closed before "xy" was written, so the new characters take no link from the cells
  // they replace, while "k" at column 4 keeps its own.
  EXPECT_EQ(linkOf(t, line, 2), "");
  EXPECT_EQ(linkOf(t, line, 3), "");
  EXPECT_EQ(linkOf(t, line, 4), "https://one.example/");
  // The two inserted blanks have no link. The "l" moves from column 1 to 3 and the "k" from 4 to
  // 6, each with its link.
  t.feed("\x1b[1;2H\x1b[2@");  // columns 1.. move two to the right
  EXPECT_EQ(linkOf(t, line, 1), "");
  EXPECT_EQ(linkOf(t, line, 3), "https://one.example/");
  EXPECT_EQ(linkOf(t, line, 6), "https://one.example/");
  EXPECT_EQ(t.row(0), "a  lxyk one b");
  // This deletes the two blanks and the "l". The linked "k one" now covers columns 3 to 7, and
  // column 8 is the unlinked space before "b".
  t.feed("\x1b[3P");  // and three back to the left
  EXPECT_EQ(t.row(0), "axyk one b");
  EXPECT_EQ(linkOf(t, line, 1), "");
  EXPECT_EQ(linkOf(t, line, 3), "https://one.example/");
  EXPECT_EQ(linkOf(t, line, 7), "https://one.example/");
  EXPECT_EQ(linkOf(t, line, 8), "");
  // Erasing two characters clears columns 4 and 5 without shifting the rest, so column 6 is still
  // linked.
  t.feed("\x1b[1;5H\x1b[2X");
  EXPECT_EQ(linkOf(t, line, 4), "");
  EXPECT_EQ(linkOf(t, line, 6), "https://one.example/");
  t.feed("\x1b[1;7H\x1b[K");
  EXPECT_EQ(linkOf(t, line, 7), "");

  // Into the scrollback and back out of reach of the screen.
  t.feed("\x1b[2;1H\x1b]8;;https://two.example/\x07two\x1b]8;;\x07\r\n\n\n\n");
  const Buffer& buffer = t.term.buffer();
  // The first of the four line feeds reaches the bottom row and the other three scroll, so the old
  // row 1 ends up at index 1, counted from the oldest line.
  ASSERT_GE(buffer.scrollbackCount(), 1);
  const Line& scrolled = buffer.line(LineIndex(1));
  EXPECT_EQ(scrolled.text(0, 20), U"two");
  EXPECT_EQ(linkOf(t, scrolled, 0), "https://two.example/");
  EXPECT_EQ(linkOf(t, scrolled, 2), "https://two.example/");
  EXPECT_EQ(linkOf(t, scrolled, 3), "");
}

// Cells share a link when both id and address match. The three "--" separators put the linked
// pairs at columns 0, 4, 8 and 12.
TEST(Hyperlinks, IdsGroupCellsAndTheTableStaysBounded) {
  TerminalFixture t(30, 3);
  t.feed(
      "\x1b]8;id=a;https://x.example/\x1b\\ab\x1b]8;;\x1b\\--"
      "\x1b]8;id=a;https://x.example/\x1b\\cd\x1b]8;;\x1b\\--"
      "\x1b]8;;https://x.example/\x1b\\ef\x1b]8;;\x1b\\--"
      "\x1b]8;foo=1:id=b;https://x.example/;q\x1b\\gh\x1b]8;;\x1b\\");
  const Line& line = t.term.buffer().screenLine(ScreenRow(0));
  const LinkId first = line.extras(0).link;
  EXPECT_NE(first, 0u);
  EXPECT_EQ(line.extras(4).link, first);  // the same id and address: one link
  EXPECT_NE(line.extras(8).link, first);  // no id: a link of its own
  EXPECT_NE(line.extras(12).link, first);
  EXPECT_NE(line.extras(12).link, line.extras(8).link);
  // Just the first semicolon after the parameters separates them from the address, so a later one
  // is part of it. The unknown "foo" key must not hide the id that follows.
  EXPECT_EQ(linkOf(t, line, 12), "https://x.example/;q");  // the address runs to the end
  EXPECT_EQ(t.term.links().find(line.extras(12).link)->id, "b");

  // Addresses that are not kept: the text is printed without a link.
  const std::string tooLong = "https://x.example/" + std::string(LinkTable::maxUriLength, 'a');
  // These fail for different reasons: too long, bytes outside ASCII, and a space.
  for (const std::string& uri : {tooLong, std::string("https://x.example/\xC3\xA9"), std::string("https://a b")}) {
    TerminalFixture u(10, 2);
    // A valid link is open when the refused address arrives. Link 0 on "b" therefore shows that a
    // refusal also ends the earlier link and does not let it run on.
    u.feed(
        "\x1b]8;;https://ok.example/\x1b\\"
        "a\x1b]8;;" +
        uri + "\x1b\\b");
    EXPECT_EQ(u.term.buffer().screenLine(ScreenRow(0)).extras(1).link, 0u) << uri;
    EXPECT_EQ(u.term.buffer().screenLine(ScreenRow(0)).text(0, 10), U"ab");
  }

  // Many distinct links: the oldest are dropped, the newest kept.
  TerminalFixture many(10, 2);
  // The carriage return makes each "x" overwrite the last one, so a single cell is linked at any
  // time while the table receives 100 more addresses than it may hold.
  for (size_t i = 0; i < LinkTable::maxLinks + 100; ++i) {
    many.feed("\x1b]8;;https://x.example/" + std::to_string(i) + "\x1b\\x\r");
  }
  EXPECT_LE(many.term.links().size(), LinkTable::maxLinks);
  EXPECT_EQ(linkOf(many, many.term.buffer().screenLine(ScreenRow(0)), 0),
            "https://x.example/" + std::to_string(LinkTable::maxLinks + 99));
  // Null also shows that no newer link has taken over id 1, so a cell still holding it could not
  // lead to a different address.
  EXPECT_EQ(many.term.links().find(1), nullptr);
}

// urlAt takes a cell and returns the address covering it, with an exclusive end. Positions are
// checked as well as text, since an underline drawn from them must match the cells.
TEST(Links, PlainWebAddressesAreFoundUnderTheCell) {
  struct Case {
    const char* text;  // on a 20-column screen
    Position at;
    const char* url;  // "" for none
    Position start, end;
  };
  // In the first case 14 characters from column 4 give the end 18. A closing bracket is kept if it
  // matches one inside the address, so "a_(b)" stays whole and the outer bracket is left out. In
  // the wrapped case 29 characters from column 3 reach cell 32, which is column 12 of the second
  // 20-column row. The last case counts cells, not characters: the wide character and a space put
  // the start at column 3.
  const Case cases[] = {
      {"see https://a.io/x.", {6, LineIndex(0)}, "https://a.io/x", {4, LineIndex(0)}, {18, LineIndex(0)}},
      {"see https://a.io/x.", {4, LineIndex(0)}, "https://a.io/x", {4, LineIndex(0)}, {18, LineIndex(0)}},
      {"see https://a.io/x.", {3, LineIndex(0)}, "", {}, {}},
      {"see https://a.io/x.", {18, LineIndex(0)}, "", {}, {}},  // the full stop is the sentence's
      {"(http://b.io/a_(b))", {5, LineIndex(0)}, "http://b.io/a_(b)", {1, LineIndex(0)}, {18, LineIndex(0)}},
      {"<HTTPS://C.IO/>", {3, LineIndex(0)}, "HTTPS://C.IO/", {1, LineIndex(0)}, {14, LineIndex(0)}},
      {"xhttps://d.io/", {5, LineIndex(0)}, "", {}, {}},  // not the start of a word
      {"https://", {2, LineIndex(0)}, "", {}, {}},
      {"ftp://e.io/", {2, LineIndex(0)}, "", {}, {}},
      {"a https://f.io/b c", {16, LineIndex(0)}, "", {}, {}},
      // Across a soft wrap, from either row.
      {"go https://example.org/long/path end",
       {2, LineIndex(1)},
       "https://example.org/long/path",
       {3, LineIndex(0)},
       {12, LineIndex(1)}},
      {"go https://example.org/long/path end",
       {5, LineIndex(0)},
       "https://example.org/long/path",
       {3, LineIndex(0)},
       {12, LineIndex(1)}},
      {"go https://example.org/long/path end", {14, LineIndex(1)}, "", {}, {}},
      {"\xE4\xB8\xAD https://g.io/\xC3\xA9", {8, LineIndex(0)}, "https://g.io/", {3, LineIndex(0)}, {16, LineIndex(0)}},
  };
  for (const Case& c : cases) {
    TerminalFixture t(20, 4);
    t.feed(c.text);
    const std::optional<FoundUrl> found = urlAt(t.term.buffer(), c.at);
    if (*c.url == 0) {
      // GoogleTest evaluates the streamed message just when the check fails, so found is
      // dereferenced only if it holds a value.
      EXPECT_FALSE(found) << c.text << " at " << c.at.column << "," << c.at.row << ": " << found->url;
      continue;
    }
    ASSERT_TRUE(found) << c.text << " at " << c.at.column << "," << c.at.row;
    EXPECT_EQ(found->url, c.url) << c.text;
    EXPECT_EQ(found->start, c.start) << c.text;
    EXPECT_EQ(found->end, c.end) << c.text;
  }
  // A hard line break ends an address.
  TerminalFixture t(20, 4);
  // Joining the rows as for a soft wrap would give an address ending in "ab".
  t.feed("https://h.io/a\r\nb");
  EXPECT_EQ(urlAt(t.term.buffer(), {0, LineIndex(0)})->url, "https://h.io/a");
}

TEST(Links, OnlySafeSchemesAreOpened) {
  for (const char* url : {"https://a.io/", "http://a.io/x?y=1", "HTTPS://A.IO", "mailto:someone@a.io"}) {
    EXPECT_TRUE(openableUrl(url)) << url;
  }
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "ssh://host", "https://", "mailto:", "",
                          "https://a.io/\x01", "https://a b", "vscode://x", "ftp://a.io/"}) {
    EXPECT_FALSE(openableUrl(url)) << url;
  }
  // The length limit is the one the link table uses; the 13 characters in front push this address
  // over it.
  EXPECT_FALSE(openableUrl("https://a.io/" + std::string(LinkTable::maxUriLength, 'a')));
}

}  // namespace
}  // namespace ostrel::term
