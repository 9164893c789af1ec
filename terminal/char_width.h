// Display width of a code point: 0 for combining marks and other zero-width
// characters (they attach to the previous cell), 2 for wide East Asian
// characters and emoji, 1 otherwise. Backed by utf8proc's Unicode tables,
// cached in a flat table for the planes that carry text, so the printer
// never pays a table search per character.
#pragma once

#include <cstdint>

namespace ostrel::term {

int charWidth(char32_t cp);

}  // namespace ostrel::term
