// Find in the terminal: literal, case-insensitive matches on each line, and
// the mapping of text positions back to cell columns around wide characters,
// characters above U+FFFF, grapheme clusters and cells that were never
// written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/search/scrollback_search.h"
#include "core/text/regex.h"
#include "terminal/terminal.h"

namespace ostrel {
namespace {

std::vector<ScrollbackMatch> find(const std::string& screen, const std::string& query, int columns = 20) {
  term::Terminal terminal(columns, 4);
  terminal.write(screen);
  return searchScrollback(terminal.buffer(), query);
}

TEST(ScrollbackSearch, MatchesLiterallyWithoutRegardToCase) {
  struct Case {
    const char* screen;
    const char* query;
    std::vector<ScrollbackMatch> expected;
  } cases[] = {
      {"A.B aXb a.b", "a.b", {{term::LineIndex(0), 0, 3}, {term::LineIndex(0), 8, 11}}},
      {"x(1)+[2]*", "(1)+[2]*", {{term::LineIndex(0), 1, 9}}},
      {"ÉCOLE école", "éco", {{term::LineIndex(0), 0, 3}, {term::LineIndex(0), 6, 9}}},
      {"aaaa", "aa", {{term::LineIndex(0), 0, 2}, {term::LineIndex(0), 2, 4}}},
      {"one\r\ntwo one", "ONE", {{term::LineIndex(0), 0, 3}, {term::LineIndex(1), 4, 7}}},
      {"anything", "", {}},
      {"nothing here", "zz", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(find(c.screen, c.query), c.expected) << c.screen << " / " << c.query;
}

TEST(ScrollbackSearch, MatchesNeverSpanWrappedLines) {
  // "abcdef" wraps after four columns: "abcd" / "ef".
  EXPECT_TRUE(find("abcdef", "de", 4).empty());
  EXPECT_EQ(find("abcdef", "ef", 4), (std::vector<ScrollbackMatch>{{term::LineIndex(1), 0, 2}}));
}

TEST(ScrollbackSearch, ColumnsFollowTheCellsAroundWideAndAstralCharacters) {
  // 漢 takes columns 0-1; 😀 (two code units) takes 4-5; a gap of unwritten
  // cells (cursor moved right) does not count as text.
  EXPECT_EQ(find("漢ab😀cd", "ab"), (std::vector<ScrollbackMatch>{{term::LineIndex(0), 2, 4}}));
  EXPECT_EQ(find("漢ab😀cd", "b😀"), (std::vector<ScrollbackMatch>{{term::LineIndex(0), 3, 6}}));
  EXPECT_EQ(find("漢ab😀cd", "😀c"), (std::vector<ScrollbackMatch>{{term::LineIndex(0), 4, 7}}));
  EXPECT_EQ(find("ab\x1b[5Ccd", "bc"), (std::vector<ScrollbackMatch>{{term::LineIndex(0), 1, 8}}));

  term::Terminal terminal(10, 2);
  terminal.write("漢😀x");
  const term::Line& line = terminal.buffer().line(term::LineIndex(0));
  EXPECT_EQ(searchableText(line, 10), u"漢😀x");
  // Text index -> column: 0 漢 starts at 0, 1 😀 at 2, 3 x at 4, 4 ends at 5;
  // past the end is the line's width.
  const std::pair<size_t, int> columns[] = {{0, 0}, {1, 2}, {3, 4}, {4, 5}, {9, 10}};
  for (auto [index, column] : columns) EXPECT_EQ(cellAt(line, 10, index), column) << index;
}

TEST(ScrollbackSearch, AGraphemeClusterIsFoundWholeOrNotAtAll) {
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
  struct Case {
    std::string screen;
    std::string query;
    std::vector<ScrollbackMatch> expected;
  } cases[] = {
      {"a" + family + "b", family + "b", {{term::LineIndex(0), 1, 4}}},
      {"a" + family + "b", "\U0001F468", {}},                     // it would end inside the family
      {"cafe\u0301 cafe", "cafe", {{term::LineIndex(0), 5, 9}}},  // the e with its accent is another character
      {"cafe\u0301 cafe", "cafe\u0301", {{term::LineIndex(0), 0, 4}}},
      {"\U0001F1E9\U0001F1EAx", "\U0001F1EAx", {}},  // it would begin inside the flag
      {"\U0001F1E9\U0001F1EAx", "\U0001F1E9\U0001F1EAX", {{term::LineIndex(0), 0, 3}}},
  };
  for (const Case& c : cases) EXPECT_EQ(find(c.screen, c.query), c.expected) << c.screen << " / " << c.query;
}

TEST(ScrollbackSearch, TheAlternateScreenIsSearchedWhileItIsShown) {
  term::Terminal terminal(20, 4);
  terminal.write("main text\r\n\x1b[?1049halt text");  // the cursor stays on row 1
  EXPECT_EQ(searchScrollback(terminal.buffer(), "text"), (std::vector<ScrollbackMatch>{{term::LineIndex(1), 4, 8}}));
  EXPECT_TRUE(searchScrollback(terminal.buffer(), "main").empty());
}

TEST(Regex, InsensitiveFoldsBeyondLatin1AndLiteralEscapesEverything) {
  const Regex greek(Regex::literal("ΣΟΦΙΑ"), LetterCase::insensitive);
  EXPECT_TRUE(greek.test(u"σοφια"));
  EXPECT_FALSE(Regex(Regex::literal("abc")).test(u"ABC"));
  const Regex all(Regex::literal("^$\\.|?*+()[]{}/\t-"));
  EXPECT_TRUE(all.test(u"x^$\\.|?*+()[]{}/\t-y"));
  EXPECT_FALSE(all.test(u"^$\\.|?*+()[]{}/ -"));
}

}  // namespace
}  // namespace ostrel
