// The byte-stream parser: UTF-8 decoding across writes, malformed input,
// sequence framing and the caps on parameters and strings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/parser.h"
#include "terminal_fixture.h"

namespace ostrel::term {
namespace {

using testing::TerminalFixture;

// Records what the parser hands over, one event per string.
struct RecordingSink : ParserSink {
  std::vector<std::string> events;
  std::u32string text;

  void printAscii(const char* p, size_t n) override { text.append(p, p + n); }
  void printText(const char32_t* p, size_t n) override { text.append(p, n); }
  void execute(uint8_t c) override { events.push_back("exec " + std::to_string(c)); }
  void escDispatch(uint32_t inter, uint8_t final) override {
    events.push_back("esc " + std::string(inter ? 1 : 0, char(inter)) + char(final));
  }
  void csiDispatch(const Params& p, uint8_t marker, uint32_t inter, uint8_t final) override {
    std::string e = "csi ";
    if (marker) e += char(marker);
    for (int i = 0; i < p.count; ++i) {
      e += std::to_string(p.values[i]);
      if (i + 1 < p.count) e += p.subAfter(i) ? ':' : ';';
    }
    if (inter) e += char(inter);
    e += char(final);
    events.push_back(e);
  }
  void oscDispatch(std::string_view s) override { events.push_back("osc " + std::string(s)); }
  void dcsDispatch(const Params& p, uint8_t marker, uint32_t inter, uint8_t final, std::string_view data) override {
    std::string e = "dcs ";
    if (marker) e += char(marker);
    for (int i = 0; i < p.count; ++i) e += std::to_string(p.values[i]) + (i + 1 < p.count ? ";" : "");
    if (inter) e += char(inter);
    events.push_back(e + char(final) + " " + std::string(data));
  }
};

TEST(Parser, KeepsACharacterSplitAcrossWritesWhole) {
  const std::string text = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80z";  // a é 中 😀 z
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    SCOPED_TRACE(cut);
    RecordingSink sink;
    Parser parser(sink);
    parser.feed(text.data(), cut);
    parser.feed(text.data() + cut, text.size() - cut);
    EXPECT_EQ(sink.text, U"a\u00E9\u4E2D\U0001F600z");
  }
  // Byte by byte, too.
  RecordingSink sink;
  Parser parser(sink);
  for (char c : text) parser.feed(&c, 1);
  EXPECT_EQ(sink.text, U"a\u00E9\u4E2D\U0001F600z");
}

TEST(Parser, MalformedUtf8BecomesOneReplacementPerMaximalSubpart) {
  struct Case {
    std::string bytes;
    std::u32string text;
  };
  const std::vector<Case> cases = {
      {"\xFF", U"\uFFFD"},
      {"a\x80"
       "b",
       U"a\uFFFDb"},
      {"\xC0\xAF", U"\uFFFD\uFFFD"},                      // overlong lead bytes are never valid
      {"\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD"},            // overlong three-byte form
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},            // a surrogate
      {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xE4\xB8x", U"\uFFFDx"},                          // cut short by ASCII
      {"\xF0\x9F\x98", U"\uFFFD"},                        // cut short by a control (below)
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    RecordingSink sink;
    Parser parser(sink);
    parser.feed(c.bytes.data(), c.bytes.size());
    parser.feed("\r", 1);
    EXPECT_EQ(sink.text, c.text);
    EXPECT_EQ(sink.events, std::vector<std::string>{"exec 13"});
  }
}

TEST(Parser, FramesSequencesAsTheStateMachineDoes) {
  struct Case {
    std::string bytes;
    std::vector<std::string> events;
  };
  const std::vector<Case> cases = {
      {"\x1b[1;22H", {"csi 1;22H"}},
      {"\x1b[?1049h", {"csi ?1049h"}},
      {"\x1b[38:2::1:2:3m", {"csi 38:2:0:1:2:3m"}},
      {"\x1b[;5H", {"csi 0;5H"}},
      {"\x1b[2 q", {"csi 2 q"}},
      {"\x1b[1\r2A", {"exec 13", "csi 12A"}},  // C0 inside CSI runs at once
      {"\x1b[1\x18"
       "A",
       {}},                           // CAN cancels
      {"\x1b[1\x1b[2A", {"csi 2A"}},  // ESC restarts
      {"\x1b[1?2A", {}},              // misplaced marker: ignored
      {"\x1b[1;2;3!!!p", {}},         // too many intermediates
      {"\x1b(0", {"esc (0"}},
      {"\x1b]0;title\x07", {"osc 0;title"}},
      {"\x1b]133;A\x1b\\", {"osc 133;A", "esc \\"}},
      {"\x1bP1$r0m\x1b\\", {"dcs 1$r 0m", "esc \\"}},
      {"\x1bP$q m\x1b\\", {"dcs $q  m", "esc \\"}},
      {"\x1bP>|x\x07y\x1b\\", {"dcs >| xy", "esc \\"}},  // C0 inside: dropped
      {"\x1bP1$!!!q\x1b\\", {"esc \\"}},                 // too many intermediates
      {"\xc2\x90"
       "$qr\x1b\\",
       {"dcs $q r", "esc \\"}},  // C1 forms in UTF-8 in text
      {"\xc2\x9b"
       "2J",
       {"csi 2J"}},
      {"\xc2\x85", {"esc E"}},
      {"\x1b[1\xc2\x9b"
       "2J",
       {"csi 12J"}},  // but not inside a sequence
      {"\xc2\x9d"
       "0;t\xc2\xa9\xc2\x9c.\x07",
       {"osc 0;t\xc2\xa9\xc2\x9c."}},          // nor a string
      {"\x1b_apc\x07more\x1b\\", {"esc \\"}},  // APC ends only with ST
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    RecordingSink sink;
    Parser parser(sink);
    parser.feed(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(sink.events, c.events);
  }
}

TEST(Parser, CapsParametersAndStrings) {
  RecordingSink sink;
  Parser parser(sink);
  std::string many = "\x1b[";
  for (int i = 0; i < 100; ++i) many += "1;";
  many += "99999999999m";
  parser.feed(many.data(), many.size());
  ASSERT_EQ(sink.events.size(), 1u);
  EXPECT_EQ(std::count(sink.events[0].begin(), sink.events[0].end(), ';'), Params::maxCount - 1);

  const std::string osc = "\x1b]2;" + std::string(100000, 'x') + "\x07";
  parser.feed(osc.data(), osc.size());
  ASSERT_EQ(sink.events.size(), 2u);
  EXPECT_EQ(sink.events[1].size(), 4 + Parser::maxStringLength);

  // A clipboard write may be far longer than a title, up to its own cap.
  const std::string clip = "\x1b]52;c;" + std::string(Parser::maxClipboardStringLength + 10, 'Q') + "\x07";
  parser.feed(clip.data(), clip.size());
  ASSERT_EQ(sink.events.size(), 3u);
  EXPECT_EQ(sink.events[2].size(), 4 + Parser::maxClipboardStringLength);

  RecordingSink big;
  Parser bigParser(big);
  bigParser.feed("\x1b[99999999999A", 14);
  EXPECT_EQ(big.events, std::vector<std::string>{"csi 65535A"});
}

TEST(Parser, TextBetweenSequencesLandsOnScreen) {
  TerminalFixture t(30, 3);
  t.feed("plain \x1b[1mbold\x1b[0m caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 end");
  EXPECT_EQ(t.row(0), "plain bold caf\u00E9 \u4E2D\u6587 end");
  t.feed("\r\nbad \xFF and \xE4\xB8\x1b[31mred");
  EXPECT_EQ(t.row(1), "bad \uFFFD and \uFFFDred");
}

}  // namespace
}  // namespace ostrel::term
