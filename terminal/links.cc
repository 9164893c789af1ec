#include "terminal/links.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "terminal/hyperlinks.h"

namespace ostrel::term {
namespace {

// A long wrapped line is only searched this many rows around the pointer.
constexpr int kMaxRows = 32;

bool urlChar(char32_t c) { return c > 0x20 && c < 0x7F && !std::strchr("<>\"`{}|\\^", int(c)); }

bool startsWith(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(uint8_t(text[i])) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<FoundUrl> urlAt(const Buffer& buffer, Position at) {
  if (!buffer.hasLine(at.row)) return std::nullopt;
  LineIndex first = at.row, last = at.row;
  while (first > LineIndex(0) && at.row - first < kMaxRows && buffer.line(first).wrapped()) --first;
  while (last < buffer.lastLine() && last - at.row < kMaxRows && buffer.line(last + 1).wrapped()) ++last;

  // The text of the rows, one char per cell holding a character (anything
  // not ASCII as a byte no address holds), and where each came from.
  std::string text;
  std::vector<Position> where;
  size_t atIndex = std::string::npos;
  for (LineIndex row = first; row <= last; ++row) {
    const Line& line = buffer.line(row);
    for (Column c = 0; c < buffer.columns(); ++c) {
      const Cell cell = line.cell(c);
      if (cell.width() == 0) continue;
      if (row == at.row && (c == at.column || (c + 1 == at.column && cell.width() == 2))) atIndex = text.size();
      const char32_t cp = cell.codePoint();
      text.push_back(cp == 0 ? ' ' : cp < 0x80 ? char(cp) : '\x01');
      where.push_back({c, row});
    }
  }
  if (atIndex == std::string::npos) return std::nullopt;

  // The address under the cell starts at the last scheme before it.
  size_t start = std::string::npos;
  for (size_t i = atIndex + 1; i-- > 0;) {
    const std::string_view rest(text.data() + i, text.size() - i);
    if ((startsWith(rest, "https://") || startsWith(rest, "http://")) &&
        (i == 0 || !std::isalnum(uint8_t(text[i - 1])))) {
      start = i;
      break;
    }
    if (!urlChar(char32_t(uint8_t(text[i])))) return std::nullopt;
  }
  if (start == std::string::npos) return std::nullopt;
  size_t end = start;
  while (end < text.size() && urlChar(char32_t(uint8_t(text[end])))) ++end;
  // Punctuation that ends a sentence, and closing brackets without their opening one.
  while (end > start) {
    const char c = text[end - 1];
    if (std::strchr(".,;:!?'*", c)) {
      --end;
      continue;
    }
    const char* pair = c == ')' ? "(" : c == ']' ? "[" : nullptr;
    if (!pair) break;
    const auto opened = std::count(text.begin() + long(start), text.begin() + long(end), pair[0]);
    const auto closed = std::count(text.begin() + long(start), text.begin() + long(end), c);
    if (closed <= opened) break;
    --end;
  }
  const std::string url = text.substr(start, end - start);
  const size_t scheme = url.find("://") + 3;
  if (url.size() <= scheme || atIndex >= end) return std::nullopt;
  const Position lastCell = where[end - 1];
  return FoundUrl{where[start], {lastCell.column + 1, lastCell.row}, url};
}

bool openableUrl(std::string_view url) {
  if (url.empty() || url.size() > LinkTable::maxUriLength) return false;
  for (char c : url) {
    if (uint8_t(c) < 0x21 || uint8_t(c) > 0x7E) return false;
  }
  for (std::string_view scheme : {"http://", "https://", "mailto:"}) {
    if (startsWith(url, scheme) && url.size() > scheme.size()) return true;
  }
  return false;
}

}  // namespace ostrel::term
