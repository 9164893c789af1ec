#include "core/shell_syntax/shell_token_colors.h"

#include <array>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/text/regex.h"

namespace ostrel {

namespace {

// `\G` pins a match to the position it is asked at (a sticky match); PCRE2
// treats such a pattern as anchored, JIT included.
const Regex& operatorPattern() {
  static const Regex pattern(R"(\G(?:&&|\|\||\|&|[0-9]*(?:<<<|<<-|>>|<<|<>|<&|>&|[<>])|[;|&()]))");
  return pattern;
}

const Regex& variablePattern() {
  static const Regex pattern(
      std::string(R"(\G(?:\$(?:\{[^})") + std::string(kEcmaSpace) +
      R"("\x27]*\}?|[A-Za-z_][A-Za-z0-9_]*(?::[A-Za-z_][A-Za-z0-9_]*)?|[0-9@#?$!*-])|%[A-Za-z_][A-Za-z0-9_]*%))");
  return pattern;
}

const Regex& assignmentPattern() {
  static const Regex pattern(R"(^[A-Za-z_][A-Za-z0-9_]*=)");
  return pattern;
}

const Regex& numberPattern() {
  static const Regex pattern(R"(^-?(?:[0-9]+(?:\.[0-9]+)?|0x[0-9a-fA-F]+)$)");
  return pattern;
}

constexpr std::array<std::u16string_view, 17> keywords = {u"if",    u"then",     u"else", u"elif", u"fi",   u"for",
                                                          u"while", u"until",    u"do",   u"done", u"case", u"esac",
                                                          u"in",    u"function", u"{",    u"}",    u"!"};
constexpr std::array<std::u16string_view, 5> commandPrefixes = {u"sudo", u"env", u"command", u"exec", u"time"};

// A match that runs into PCRE2's limits counts as no match: colouring must
// never fail.
std::optional<Match> matchAt(const Regex& pattern, std::u16string_view text, size_t pos = 0) {
  try {
    return pattern.search(text, pos);
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
}

template <size_t N>
bool oneOf(const std::array<std::u16string_view, N>& set, std::u16string_view word) {
  for (std::u16string_view w : set) {
    if (w == word) return true;
  }
  return false;
}

bool isWordBreak(char16_t c) {
  return c == u';' || c == u'|' || c == u'&' || c == u'(' || c == u')' || c == u'<' || c == u'>';
}

// Only these can begin an operator; the test spares a regex call per word.
bool mayStartOperator(char16_t c) { return (c >= u'0' && c <= u'9') || isWordBreak(c); }

bool space(std::u16string_view text, size_t i) { return isEcmaSpace(text[i]); }

// With a quote at pos: the index just after its closing quote, or the text
// length when it is not closed. Only double quotes know backslash escapes.
size_t quoteEnd(std::u16string_view text, size_t pos) {
  const char16_t quote = text[pos];
  size_t i = pos + 1;
  while (i < text.size()) {
    if (quote == u'"' && text[i] == u'\\' && i + 1 < text.size()) {
      i += 2;
      continue;
    }
    if (text[i] == quote) return i + 1;
    ++i;
  }
  return text.size();
}

// The end of the `_variable` match at pos, or 0 when there is none (a match
// is never empty, so 0 cannot be a real end past pos).
size_t variableEnd(std::u16string_view text, size_t pos) {
  const auto match = matchAt(variablePattern(), text, pos);
  return match ? match->end() : 0;
}

struct Range {
  size_t start;
  size_t end;
  uint32_t color;
};

}  // namespace

bool isEcmaSpace(char16_t c) {
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  if (c < 0xA0) return false;
  return c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

std::vector<uint32_t> shellTokenColors(std::u16string_view text) {
  std::vector<uint32_t> colors(text.size(), 0);
  std::vector<Range> ranges;
  const size_t length = text.size();
  size_t off = 0;
  bool commandPosition = true;
  bool redirectTarget = false;
  auto fill = [&](size_t from, size_t to, uint32_t color) {
    for (size_t i = from; i < to && i < length; ++i) colors[i] = color;
  };

  while (off < length) {
    const char16_t c = text[off];
    if (space(text, off)) {
      if (c == u'\n') commandPosition = true;
      ++off;
      continue;
    }
    if (c == u'#') {
      size_t end = text.find(u'\n', off);
      if (end == std::u16string_view::npos) end = length;
      fill(off, end, shellColor::comment);
      off = end;
      continue;
    }
    if (mayStartOperator(c)) {
      if (const auto match = matchAt(operatorPattern(), text, off)) {
        const std::u16string_view op = match->group();
        fill(off, match->end(), shellColor::op);
        redirectTarget = op.find_first_of(u"<>") != std::u16string_view::npos;
        if (!redirectTarget) commandPosition = true;
        off = match->end();
        continue;
      }
    }

    // A word: up to white space or a word-break character, with quoted spans
    // and variable references remembered as sub-ranges painted afterwards.
    ranges.clear();
    size_t pos = off;
    while (pos < length) {
      const char16_t u = text[pos];
      if (space(text, pos)) break;
      if (u == u'\\' && pos + 1 < length) {
        pos += 2;
        continue;
      }
      if (u == u'"' || u == u'\'') {
        const size_t close = quoteEnd(text, pos);
        ranges.push_back({pos, close, shellColor::string});
        if (u == u'"') {
          size_t i = pos + 1;
          while (i < close) {
            if (text[i] == u'\\' && i + 1 < close) {
              i += 2;
            } else if (text[i] == u'$') {
              const size_t end = variableEnd(text, i);
              if (end != 0 && end <= close) ranges.push_back({i, end, shellColor::variable});
              i = end != 0 ? end : i + 1;
            } else {
              ++i;
            }
          }
        }
        pos = close;
        continue;
      }
      if (isWordBreak(u)) break;
      if (u == u'$' || u == u'%') {
        if (const size_t end = variableEnd(text, pos); end != 0) {
          ranges.push_back({pos, end, shellColor::variable});
          pos = end;
          continue;
        }
      }
      ++pos;
    }
    if (pos == off) ++pos;  // only when an operator match hit PCRE2's limits: never loop forever

    const std::u16string_view word = text.substr(off, pos - off);
    std::optional<Match> assignment;
    if (commandPosition && !redirectTarget && word.find(u'=') != std::u16string_view::npos) {
      assignment = matchAt(assignmentPattern(), word);
    }
    if (assignment) {
      fill(off, off + assignment->end() - 1, shellColor::variable);
    } else {
      uint32_t color = 0;
      if (!redirectTarget && oneOf(keywords, word)) {
        color = shellColor::keyword;
        commandPosition = true;
      } else if ((word[0] == u'-' || (word[0] >= u'0' && word[0] <= u'9')) && matchAt(numberPattern(), word)) {
        color = shellColor::number;
      } else if (word[0] == u'-' && word.size() > 1) {
        color = shellColor::option;
      } else if (commandPosition && !redirectTarget) {
        color = shellColor::command;
        commandPosition = oneOf(commandPrefixes, word);
      }
      if (color != 0) fill(off, pos, color);
    }
    for (const Range& r : ranges) fill(r.start, r.end, r.color);
    off = pos;
    redirectTarget = false;
  }
  return colors;
}

}  // namespace ostrel
