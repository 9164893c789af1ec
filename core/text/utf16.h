// UTF-8 <-> UTF-16 conversion and white-space trimming. Text handed around the
// program is UTF-8; regular expressions and the user-visible notions of
// "character" that the records rely on work on UTF-16 code units.
#pragma once

#include <string>
#include <string_view>

namespace ostrel {

// Ill-formed input never throws: every maximal ill-formed subsequence of
// UTF-8 becomes one U+FFFD.
std::u16string toUtf16(std::string_view utf8);
// A lone surrogate becomes U+FFFD, so the result is always valid UTF-8.
std::string toUtf8(std::u16string_view utf16);

// True for the white space that trim removes: U+0009-U+000D, U+0020, U+0085,
// U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000,
// U+FEFF.
bool isTrimSpace(char32_t c);
// text without leading and trailing white space (a view into text).
std::string_view trim(std::string_view text);

}  // namespace ostrel
