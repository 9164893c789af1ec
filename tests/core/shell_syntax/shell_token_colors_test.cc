// Shell syntax colours: one table of command lines with the class of every
// code unit.
#include <gtest/gtest.h>

#include <string>

#include "core/shell_syntax/shell_token_colors.h"
#include "core/text/regex.h"
#include "core/text/utf16.h"

namespace ostrel {
namespace {

// One letter per code unit: . none, c command, o option, k operator or
// keyword (they share a colour), s string, v variable, n number, # comment.
std::string classes(const std::vector<uint32_t>& colors) {
  std::string out;
  for (uint32_t v : colors) {
    switch (v) {
      case 0: out += '.'; break;
      case shellColor::command: out += 'c'; break;
      case shellColor::option: out += 'o'; break;
      case shellColor::op: out += 'k'; break;
      case shellColor::string: out += 's'; break;
      case shellColor::variable: out += 'v'; break;
      case shellColor::number: out += 'n'; break;
      case shellColor::comment: out += '#'; break;
      default: out += '?';
    }
  }
  return out;
}

TEST(ShellTokenColors, ClassesEveryCodeUnit) {
  struct Case {
    const char* name;
    std::u16string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"empty text", u"", ""},
      {"white space only", u" \t\n\u3000", "...."},
      {"# inside a word is not a comment", u"echo a#b", "cccc...."},
      {"# at a token start is", u"echo a #b", "cccc...##"},
      {"a comment stops before the line feed", u"# hi\nls", "####.cc"},
      {"a pipeline with quoting and redirections", uR"(ls -la | grep "x$HOME" > out.txt 2>&1)",
       "cc.ooo.k.cccc.ssvvvvvs.k.........kkkn"},
      {"unterminated double quote", u"echo \"ab c", "cccc.sssss"},
      {"unterminated single quote", u"echo 'ab c", "cccc.sssss"},
      {"two single-quoted spans form one word", u"echo 'a''b' x", "cccc.ssssss.."},
      {"an escaped quote does not end a double-quoted span", uR"(echo "a\"b" x)", "cccc.ssssss.."},
      {"single quotes have no escapes", uR"(echo 'a\' x)", "cccc.ssss.."},
      {"no variables inside single quotes", u"echo '$HOME'", "cccc.sssssss"},
      {"$( is no variable; parentheses are operators", u"echo $(date)", "cccc..kcccck"},
      {"variable forms", u"echo %PATH% ${HOME} $1 $@ $? $env:PATH", "cccc.vvvvvv.vvvvvvv.vv.vv.vv.vvvvvvvvv"},
      {"unclosed braces stop at white space", u"echo ${HO ME", "cccc.vvvv..."},
      {"numbers; a lone minus is neither number nor option", u"x -5 3.14 0x1F - 1.", "c.nn.nnnn.nnnn....."},
      {"a quoted command word is string-coloured", u"\"my cmd\" arg", "ssssssss...."},
      {"keywords", u"if true; then ls; fi", "kk.cccck.kkkk.cck.kk"},
      {"a keyword after a redirection is a plain target", u"echo > if", "cccc.k..."},
      {"a target's number or option is still coloured", u"ls > -x 2> 5", "cc.k.oo.kk.n"},
      {"targets are never commands", u"> out ls", "k.....cc"},
      {"leading assignments", u"FOO=1 BAR=\"$x\" make", "vvv...vvv.svvs.cccc"},
      {"an assignment after the command is a word", u"make FOO=1", "cccc......"},
      {"command prefixes", u"sudo -E apt install x", "cccc.oo.ccc.........."},
      {"every separator puts a command next", u"a&&b||c|&d&e;f(g)\nh", "ckkckkckkckckckck.c"},
      {"redirection operators take their digits", u"cmd 2>&1 <<<x <<-y <>z", "ccc.kkkn.kkk..kkk..kk."},
      {"a backslash escapes the next code unit", u"echo a\\ b \\$HOME", "cccc............"},
      {"a word breaks at an operator", u"echo a;ls", "cccc..kcc"},
      {"a non-BMP character has two entries", u"\U0001F600 x \U0001F600", "cc....."},
      {"variables inside double quotes", u"echo \"$a ${b} $\"", "cccc.svvsvvvvsss"},
      {"braces stop at a quote", u"echo \"${a\"}", "cccc.svvvs."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto colors = shellTokenColors(c.text);
    ASSERT_EQ(colors.size(), c.text.size());
    EXPECT_EQ(classes(colors), c.expected) << toUtf8(c.text);
  }
}

TEST(ShellTokenColors, ColourValuesAreDirectRgb) {
  const auto colors = shellTokenColors(u"ls");
  EXPECT_EQ(colors[0], (3u << 25) | 0xDCDCAA);
  EXPECT_EQ(directColorRgb(shellColor::string), 0xCE9178u);
}

TEST(ShellTokenColors, WhiteSpaceIsEcmaScriptsClass) {
  const Regex ecmaSpace("[" + std::string(kEcmaSpace) + "]");
  for (uint32_t u = 0; u <= 0xFFFF; ++u) {
    const std::u16string unit(1, char16_t(u));
    ASSERT_EQ(isEcmaSpace(char16_t(u)), ecmaSpace.test(unit)) << "U+" << std::hex << u;
  }
}

}  // namespace
}  // namespace ostrel
