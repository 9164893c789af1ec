/*
 * Flattens each buffer line to UTF-16 text, searches it with one regex and turns the match
 * positions back into cell columns. Building the text and walking the cells again must skip the
 * same empty cells and count the same code units, or the columns drift from the text.
 */
#include "core/search/scrollback_search.h"

#include <algorithm>

#include "core/text/regex.h"

namespace ostrel {
namespace {

int codeUnits(char32_t cp) { return cp > 0xFFFF ? 2 : 1; }

// Code units of the character in a cell, with the rest of its cluster.
size_t characterUnits(const term::Line& line, int column) {
  const term::Cell cell = line.cell(column);
  size_t units = size_t(codeUnits(cell.codePoint()));
  if (cell.hasCombining()) {
    for (char32_t cp : line.combining(column)) units += size_t(codeUnits(cp));
  }
  return units;
}

void appendUtf16(std::u16string& text, char32_t cp) {
  if (cp > 0xFFFF) {
    // U+1F600 less 0x10000 is 0xF600: the upper bits 0x3D give 0xD83D, the lower ten bits 0x200
    // give 0xDE00.
    text += char16_t(0xD800 + ((cp - 0x10000) >> 10));
    text += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
  } else {
    text += char16_t(cp);
  }
}

// True when index lies between two characters of the searchable text.
bool onCharacterBoundary(const term::Line& line, int columns, std::size_t index) {
  std::size_t total = 0;
  const int end = std::min(columns, line.storedCells());
  for (int c = 0; c < end && total < index; ++c) {
    if (!line.cell(c).empty()) total += characterUnits(line, c);
  }
  // The loop stops at the first total that reaches index, and an overshoot means index is inside a
  // cluster. For "e" + U+0301 the total goes from 0 to 2, so index 1 fails.
  return total == index;
}

}  // namespace

std::u16string searchableText(const term::Line& line, int columns) {
  std::u16string text;
  const int end = std::min(columns, line.storedCells());
  text.reserve(size_t(end));
  for (int c = 0; c < end; ++c) {
    const term::Cell cell = line.cell(c);
    if (cell.empty()) continue;
    appendUtf16(text, cell.codePoint());
    if (cell.hasCombining()) {
      for (char32_t cp : line.combining(c)) appendUtf16(text, cp);
    }
  }
  return text;
}

term::Column cellAt(const term::Line& line, int columns, std::size_t index) {
  std::size_t total = 0;
  for (int c = 0; c < columns; ++c) {
    const term::Cell cell = line.cell(c);
    if (cell.empty()) continue;
    if (total >= index) return c;
    total += characterUnits(line, c);
    // A two-cell character at column 3 ends at column 5. The minimum of 1 keeps the end past the
    // start even for a reported width of 0.
    if (total >= index) return c + std::max(1, cell.width());
  }
  return columns;
}

std::vector<ScrollbackMatch> searchScrollback(const term::Buffer& buffer, std::string_view query) {
  std::vector<ScrollbackMatch> matches;
  if (query.empty()) return matches;
  // Compiled once and reused for every line.
  const Regex pattern(Regex::literal(query), LetterCase::insensitive);
  const int columns = buffer.columns();
  for (term::LineIndex i(0); i < buffer.endLine(); ++i) {
    const term::Line& line = buffer.line(i);
    const std::u16string text = searchableText(line, columns);
    if (text.empty()) continue;
    pattern.forEach(text, [&](const Match& match) {
      // A cluster is one character: "e" does not find the e of "e" + U+0301.
      if (!onCharacterBoundary(line, columns, match.start()) || !onCharacterBoundary(line, columns, match.end()))
        return;
      matches.push_back({i, cellAt(line, columns, match.start()), cellAt(line, columns, match.end())});
    });
  }
  return matches;
}

}  // namespace ostrel
