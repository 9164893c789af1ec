// core/text: UTF-8 <-> UTF-16 conversion, trimming, and the regular
// expressions that run over UTF-16 code units.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/text/regex.h"
#include "core/text/utf16.h"

namespace ostrel {
namespace {

TEST(Utf16, ConvertsWellFormedTextBothWays) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  };
  const std::vector<Case> cases = {
      {"", u""},
      {"plain", u"plain"},
      {"\xC3\xA9", u"\u00E9"},                // two bytes
      {"\xE2\x82\xAC", u"\u20AC"},            // three bytes
      {"\xEF\xBB\xBF", u"\uFEFF"},            // U+FEFF survives as text
      {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},  // a surrogate pair
      {"\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},  // U+10FFFF
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  // Each row is checked in both directions, which works only for well-formed text: an ill-formed
  // sequence becomes U+FFFD and cannot be turned back.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(toUtf16(c.utf8), c.utf16);
    EXPECT_EQ(toUtf8(c.utf16), c.utf8);
  }
}

TEST(Utf16, IllFormedUtf8BecomesOneReplacementPerMaximalSubpart) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  };
  // A run of bytes that could still begin a valid character is replaced as one: E2 82 gives a
  // single U+FFFD. C0 can begin nothing, so C0 AF gives two. E0 must be followed by A0 to BF, ED
  // by 80 to 9F and F4 by 80 to 8F, so in those rows the lead byte already stands alone and each
  // byte after it is replaced by itself.
  const std::vector<Case> cases = {
      {"\xFF", u"\uFFFD"},
      {"a\x80z", u"a\uFFFDz"},                            // stray continuation byte
      {"a\xC3", u"a\uFFFD"},                              // cut short at the end
      {"\xE2\x82z", u"\uFFFDz"},                          // cut short before ASCII: one replacement
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong
      {"\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},            // overlong three-byte form
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xF0\x9F\x98", u"\uFFFD"},
  };
  for (const auto& c : cases) {
    // The input is not valid UTF-8, so it is escaped for the failure message.
    SCOPED_TRACE(testing::PrintToString(c.utf8));
    EXPECT_EQ(toUtf16(c.utf8), c.utf16);
  }
}

TEST(Utf16, LoneSurrogatesBecomeReplacementCharacters) {
  EXPECT_EQ(toUtf8(u"\xD800"), "\xEF\xBF\xBD");
  EXPECT_EQ(toUtf8(u"a\xDC00z"), "a\xEF\xBF\xBDz");
  // A low surrogate before a high one is no pair, so each half is replaced by itself; EF BF BD is
  // U+FFFD in UTF-8.
  EXPECT_EQ(toUtf8(u"\xDE00\xD83D"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // reversed pair
}

TEST(Utf16, TrimRemovesTheWhiteSpaceSetAtBothEndsOnly) {
  struct Case {
    std::string text;
    std::string trimmed;
  };
  // U+0085 is trimmed here although kEcmaSpace leaves it out, so the two sets cannot stand in for
  // each other. The rows with inner spaces and a stray byte show that only the ends are touched
  // and that ill-formed text comes through unchanged.
  const std::vector<Case> cases = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"  web1  ", "web1"},
      {"\u3000web1\uFEFF", "web1"},                                // U+3000, U+FEFF
      {"\xC2\x85\xC2\xA0x\xE1\x9A\x80", "x"},                      // U+0085, U+00A0, U+1680
      {"\xE2\x80\x80\xE2\x80\x8Ax\xE2\x80\xA8\xE2\x80\xA9", "x"},  // U+2000, U+200A, U+2028, U+2029
      {"\xE2\x80\xAFx\xE2\x81\x9F", "x"},                          // U+202F, U+205F
      {" a b ", "a b"},
      {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},  // U+200B is not white space
      {"\xE1\xA0\x8Ex", "\xE1\xA0\x8Ex"},                          // nor U+180E
      {" \xFF ", "\xFF"},                                          // a stray byte is text
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(trim(c.text), c.trimmed);
  }
}

TEST(Regex, DollarDoesNotMatchBeforeAFinalNewline) {
  // PCRE2 by default lets $ match before a last newline as well; ECMAScript without the multiline
  // flag does not.
  const Regex pattern("^a$");
  EXPECT_TRUE(pattern.test(u"a"));
  EXPECT_FALSE(pattern.test(u"a\n"));
  // A default-constructed view has a null data pointer, and it still has to work as an empty
  // subject.
  EXPECT_TRUE(Regex("^$").test(std::u16string_view()));
}

TEST(Regex, EcmaSpaceClassHoldsExactlyEcmaScriptWhiteSpace) {
  // kEcmaSpace goes between the brackets, so it is a list of class members and not a class of its
  // own.
  const Regex space("^[" + std::string(kEcmaSpace) + "]$");
  const std::u16string members = u"\t\n\v\f\r \u00A0\u1680\u2000\u2005\u200A\u2028\u2029\u202F\u205F\u3000\uFEFF";
  for (const char16_t unit : members) {
    SCOPED_TRACE(static_cast<int>(unit));
    EXPECT_TRUE(space.test(std::u16string(1, unit)));
  }
  // U+0085 is in PCRE2's \s and \v but not in ECMAScript's \s.
  for (const char16_t unit : std::u16string(u"\u0085\u180E\u200B\u2060x0_")) {
    SCOPED_TRACE(static_cast<int>(unit));
    EXPECT_FALSE(space.test(std::u16string(1, unit)));
  }
}

TEST(Regex, WorksOnCodeUnitsNotCharacters) {
  // U+1F600 takes two code units and a dot matches one, so it needs two dots. Offsets in a Match
  // therefore count code units too.
  EXPECT_FALSE(Regex("^.$").test(u"\xD83D\xDE00"));
  EXPECT_TRUE(Regex("^..$").test(u"\xD83D\xDE00"));
  // A range of surrogates is allowed in a pattern only because the expressions do not run in UTF
  // mode.
  EXPECT_TRUE(Regex("^[\\x{d800}-\\x{dbff}]").test(u"\xD83D\xDE00"));
  EXPECT_FALSE(Regex("^[0-9]$").test(u"\uFF12"));  // full-width digit
  EXPECT_FALSE(Regex("^a$").test(u"A"));           // case-sensitive
}

TEST(Regex, ReportsGroupsAndTellsUnsetFromEmpty) {
  const std::u16string subject = u"xxc";
  // The match begins at offset 2. Group 1 takes no part in it, while b* matches nothing at offset
  // 2. Both groups read as empty text, so only matched() or a start of npos tells them apart.
  const auto match = Regex("(a)?(b*)c").search(subject);
  ASSERT_TRUE(match);
  // The whole match counts as group 0, next to the two in the pattern.
  EXPECT_EQ(match->size(), 3u);
  EXPECT_EQ(match->start(), 2u);
  EXPECT_EQ(match->end(), 3u);
  EXPECT_EQ(match->group(), u"c");
  EXPECT_FALSE(match->matched(1));
  EXPECT_EQ(match->start(1), std::u16string_view::npos);
  EXPECT_EQ(match->group(1), u"");
  EXPECT_TRUE(match->matched(2));
  EXPECT_EQ(match->start(2), 2u);
  EXPECT_EQ(match->group(2), u"");
  // A group number beyond the pattern's groups is answered with false and is not an error.
  EXPECT_FALSE(match->matched(7));
}

TEST(Regex, SearchStartsAtTheGivenOffsetButSeesTheTextBefore) {
  const std::u16string subject = u"ab ab";
  const Regex word("\\bab");
  EXPECT_EQ(word.search(subject, 1)->start(), 3u);
  EXPECT_FALSE(Regex("(?<=a)b").search(subject, 5));
  // The b at offset 4 matches because the lookbehind sees the a at 3, before the search offset.
  // Passing only the rest of the string would lose it.
  EXPECT_EQ(Regex("(?<=a)b").search(subject, 4)->start(), 4u);
  EXPECT_FALSE(Regex("^ab").search(subject, 3));  // ^ is the subject's start
  // The subject has 5 units. Offset 6 lies past the end and finds nothing, while 5, the end
  // itself, is still a valid place to search, as the next line shows.
  EXPECT_FALSE(word.search(subject, 6));
  EXPECT_TRUE(Regex("$").search(subject, 5));
}

TEST(Regex, ForEachStepsOverEmptyMatchesLikeMatchAll) {
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  // Traced on axb: empty at 0, x from 1 to 2, empty at 2, empty at the end, 3. After an empty
  // match the search has to move on, or it would stay at 0 for good.
  Regex("x*").forEach(u"axb", [&](const Match& m) { spans.emplace_back(m.start(), m.end()); });
  const std::vector<std::pair<std::size_t, std::size_t>> expected = {{0, 0}, {1, 2}, {2, 2}, {3, 3}};
  EXPECT_EQ(spans, expected);

  std::vector<std::u16string> names;
  Regex("\\{([a-z]+)\\}").forEach(u"{a}-{bc}{d", [&](const Match& m) { names.emplace_back(m.group(1)); });
  EXPECT_EQ(names, (std::vector<std::u16string>{u"a", u"bc"}));
}

TEST(Regex, EcmaScriptClassesAndBackReferences) {
  // In PCRE2's default syntax a ] right after [ is a literal member, and a reference to an unset
  // group fails; these three lines need the ECMAScript meanings.
  EXPECT_FALSE(Regex("a[]").test(u"a"));              // [] matches nothing
  EXPECT_TRUE(Regex("^a[^]b$").test(u"a\nb"));        // [^] matches anything
  EXPECT_TRUE(Regex("^(?:(a)|b)\\1c$").test(u"bc"));  // unset group refers to ""
}

TEST(Regex, ABadPatternThrowsWithPcreReason) {
  try {
    Regex broken("(unclosed");
    FAIL() << "compiled";
  } catch (const std::invalid_argument& error) {
    EXPECT_NE(std::string(error.what()).find("(unclosed"), std::string::npos);
  }
  // At the start of a pattern (*UTF) would switch UTF mode on from inside, and matching by single
  // code units would no longer hold.
  EXPECT_THROW(Regex("(*UTF)a"), std::invalid_argument);  // never UTF mode
}

}  // namespace
}  // namespace ostrel
