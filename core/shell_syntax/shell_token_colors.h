// Syntax colours for one shell command line as the user typed it. Not a
// shell grammar: a left-to-right token scan with two flags (is the next word
// in command position, is it the target of a redirection) and one fixed
// colour per token class. Text is UTF-16 code units; the answer holds one
// colour per code unit, so a character above U+FFFF has two entries.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace ostrel {

// A direct RGB colour in the terminal view's cell-colour encoding: format
// tag 3 in bits 25-26 marks a 24-bit colour. 0 means "no override".
constexpr uint32_t directColor(uint32_t rgb) { return (3u << 25) | (rgb & 0xFFFFFF); }
constexpr uint32_t directColorRgb(uint32_t value) { return value & 0xFFFFFF; }

namespace shellColor {
inline constexpr uint32_t comment = directColor(0x82A96F);
inline constexpr uint32_t op = directColor(0xC586C0);
inline constexpr uint32_t keyword = directColor(0xC586C0);
inline constexpr uint32_t string = directColor(0xCE9178);
inline constexpr uint32_t variable = directColor(0x9CDCFE);
inline constexpr uint32_t number = directColor(0xB5CEA8);
inline constexpr uint32_t option = directColor(0x569CD6);
inline constexpr uint32_t command = directColor(0xDCDCAA);
}  // namespace shellColor

// One colour per code unit of text (0 = the terminal's default foreground).
// Pure and thread-safe; linear in the text apart from the regex matches.
std::vector<uint32_t> shellTokenColors(std::u16string_view text);

// True for the code units of ECMAScript's `\s`.
bool isEcmaSpace(char16_t unit);

}  // namespace ostrel
