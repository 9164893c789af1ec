// Find in the terminal: a literal, case-insensitive search through every line
// of the buffer shown now (the alternate screen, or the main buffer with its
// scrollback). A line's searchable text holds the character of each
// non-empty cell once, with the rest of its grapheme cluster (combining
// marks, the other code points of an emoji sequence), so a wide character
// counts once and cells never written are skipped. Matches never cross lines
// and never begin or end inside a cluster.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/buffer.h"

namespace ostrel {

struct ScrollbackMatch {
  term::LineIndex row;
  term::Column startColumn = 0;
  term::Column endColumn = 0;  // excluded
  bool operator==(const ScrollbackMatch&) const = default;
};

// The searchable text of a line, in UTF-16 code units.
std::u16string searchableText(const term::Line& line, int columns);

// The cell column where index (a code-unit index into searchableText) falls:
// a match start maps to the column of its first character, a match end to
// the column just after its last one (an index inside a cluster counts as
// its end). Past the text: the line's width.
term::Column cellAt(const term::Line& line, int columns, std::size_t index);

// Every match of query (UTF-8) in reading order; none for an empty query.
std::vector<ScrollbackMatch> searchScrollback(const term::Buffer& buffer, std::string_view query);

}  // namespace ostrel
