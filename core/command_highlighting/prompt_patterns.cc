#include "core/command_highlighting/prompt_patterns.h"

#include <stdexcept>
#include <string>

namespace ostrel {

namespace {

// Spells an ECMAScript pattern (not in Unicode mode) for PCRE2: `\s` becomes
// ECMAScript's white-space class and `\w` the ASCII word characters, inside
// and outside character classes.
std::string ecma(std::string_view pattern) {
  std::string out;
  bool inClass = false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\' && i + 1 < pattern.size()) {
      const char next = pattern[++i];
      if (next == 's') {
        out += inClass ? std::string(kEcmaSpace) : "[" + std::string(kEcmaSpace) + "]";
      } else if (next == 'w') {
        out += inClass ? "A-Za-z0-9_" : "[A-Za-z0-9_]";
      } else {
        out += c;
        out += next;
      }
      continue;
    }
    if (c == '[' && !inClass) inClass = true;
    else if (c == ']' && inClass) inClass = false;
    out += c;
  }
  return out;
}

const Regex& promptPattern() {
  static const Regex pattern(ecma(
      R"(^(?:(?:\([^()\r\n]{1,80}\)\s*)?(?:\[[^\]\r\n]{1,250}\]|[\w.-]+@[\w.-]+[^#$%❯\r\n]{0,220}|[\w.-]+:[^#$%\r\n]{0,180}|[\w.-]+|[~/][^#$%\r\n]{0,180})?[$#%❯]\s+|(?:PS +)?(?:[A-Za-z]:\\|\\\\|/)[^>\r\n]{0,250}>\s*|[\w.-]+>\s+))"));
  return pattern;
}

const Regex& promptHostPattern() {
  static const Regex pattern(ecma(R"(^(?:\([^()\r\n]{1,80}\)\s*)?\[?[\w.-]+@([\w.-]+)(?=[:\]\s#$%]))"));
  return pattern;
}

// A pathological text must not stop the terminal: a match that runs into
// PCRE2's limits counts as no match.
std::optional<Match> guarded(const Regex& pattern, std::u16string_view text) {
  try {
    return pattern.search(text);
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<Match> promptMatch(std::u16string_view text) { return guarded(promptPattern(), text); }

std::optional<Match> promptHostMatch(std::u16string_view text) { return guarded(promptHostPattern(), text); }

}  // namespace ostrel
