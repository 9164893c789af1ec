/*
 * Checks helpers that make ids, quote text for the shell, detect control characters and accept
 * file names, using fixed inputs and exact results.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/models/format_error.h"
#include "core/models/text_checks.h"

namespace ostrel {
namespace {

TEST(NewId, Is32LowerHexDigitsAndDoesNotRepeat) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const std::string id = newId();
    ASSERT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    seen.insert(id);
  }
  // The set drops duplicates, so 64 entries mean that no id was repeated.
  EXPECT_EQ(seen.size(), 64u);
}

TEST(ShellQuote, AlwaysQuotesAndEscapesSingleQuotes) {
  // Each inner quote becomes '\'' within the outer pair, so two quotes give ''\'''\'''.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "''"},
      {"plain", "'plain'"},
      {"it's", R"('it'\''s')"},
      {"''", R"(''\'''\''')"},
      {"a b $HOME \\ \"", "'a b $HOME \\ \"'"},
  };
  for (const auto& [text, quoted] : cases) EXPECT_EQ(shellQuote(text), quoted) << text;
}

TEST(HasControl, FindsC0DelC1AndLineSeparators) {
  // C1 controls are matched as UTF-8 characters, so C2 85 counts but a stray 85 byte or a cut-off
  // sequence does not. The NUL case passes its length, since a plain literal would end at the NUL.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", false},
      {"ls -la ~/", false},
      {std::string("a\0b", 3), true},
      {"a\tb", true},
      {"\x1f", true},
      {"\x7f", true},
      {"\xC2\x80", true},       // U+0080
      {"\xC2\x85", true},       // U+0085
      {"\xC2\x9F", true},       // U+009F
      {"\xC2\xA0", false},      // U+00A0
      {"\xE2\x80\xA8", true},   // U+2028
      {"\xE2\x80\xA9", true},   // U+2029
      {"\xE2\x80\xAF", false},  // U+202F
      {"\xE3\x80\x80\xC3\xA9\xF0\x9F\x98\x80", false},
      {"\x80\x85\x9F", false},  // stray bytes, not C1 characters
      {"\xC2", false},
      {"\xE2\x80", false},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(hasControl(text), expected) << testing::PrintToString(text);
  }
}

// Only the exact names "." and ".." are special: "..." and ".hidden" pass, as does a backslash.
// U+2028 is refused like a control character.
TEST(SafeFilename, KeepsOneNameAndRefusesTheRest) {
  for (const std::string name : {"report.txt", " spaced ", ".hidden", "...", "a\\b", "\xC3\xA9t\xC3\xA9"}) {
    EXPECT_EQ(safeFilename(name), name);
  }
  for (const std::string name : {"", ".", "..", "a/b", "/", "dir/", "a\nb", "a\u2028b", "\x7f"}) {
    SCOPED_TRACE(testing::PrintToString(name));
    try {
      safeFilename(name);
      ADD_FAILURE() << "accepted";
    } catch (const FormatError& error) {
      EXPECT_EQ(error.message(), "Choose one file name without a slash or control characters.");
    }
  }
}

}  // namespace
}  // namespace ostrel
