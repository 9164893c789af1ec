// Grapheme clusters: when a printed code point joins the character before
// the cursor instead of starting a cell of its own, and how many cells the
// joined character then takes. The rules are the part of Unicode's extended
// grapheme clusters (UAX #29) that a grid of cells can hold:
//   - zero-width code points (combining marks, ZWJ, variation selectors,
//     tag characters, Hangul medial vowels and finals) always join;
//   - an Extended_Pictographic character joins after "emoji Extend* ZWJ";
//   - a second regional indicator joins a lone one (a flag);
//   - a skin-tone modifier joins right after an emoji;
//   - a spacing mark joins while the cluster stays within two cells.
// Prepend characters and the Indic conjunct rule are left out: no terminal
// or program computing widths with wcwidth() agrees on them.
//
// Widths: a cluster takes the width of its first code point, widened to two
// cells by VS16 after an emoji (or keycap base) of width 1, by an emoji ZWJ
// sequence, a flag, a skin tone, or a spacing mark's own width; never more
// than two.
#pragma once

#include <optional>
#include <string_view>

namespace ostrel::term {

// How a code point takes part in the rules above.
enum class GraphemeKind : unsigned char {
  other,
  extend,        // Extend and other zero-width joiners of the previous character
  zwj,           // U+200D
  regional,      // regional indicators U+1F1E6..U+1F1FF
  pictographic,  // Extended_Pictographic
  modifier,      // skin tones U+1F3FB..U+1F3FF
  spacingMark,   // SpacingMark
};

GraphemeKind graphemeKind(char32_t cp);

// True when `cp` can ever join a character before it: the printer asks this
// first, so text without clusters never looks back.
bool mayJoinCluster(char32_t cp, int cpWidth);
// True when cp joins a cluster only after "emoji ZWJ" (an Extended_Pictographic
// character): never a character of a single code point.
bool joinsOnlyAfterZwj(char32_t cp);

// The cluster of a cell: its first code point `lead`, the code points kept
// after it (`rest`) and its width. Returns the width the cluster takes with
// `cp` (of width `cpWidth`) added at its end, or nothing when `cp` begins a
// character of its own.
std::optional<int> joinedWidth(char32_t lead, std::u32string_view rest, int width, char32_t cp, int cpWidth);

}  // namespace ostrel::term
