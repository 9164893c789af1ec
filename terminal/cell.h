// A cell is one column of one line, packed into three 32-bit words:
//   content: code point (21 bits) | width code (2 bits: 0 for width 1, 1 for
//            width 2, 2 for a placeholder) | has-combining (1 bit) |
//            attribute flags (8 bits)
//   fg, bg:  colour (kind in bits 24-25: default, palette index, 24-bit RGB);
//            the fg word also holds the underline style (bits 26-28) and
//            overline (bit 29), the bg word a has-extras flag (bit 26)
// All zero is a blank cell with default colours, so fresh storage is blank
// after a memset and comparing with Cell() is three word compares.
// Code point 0 marks a cell that was never written (or was erased). A wide
// character's lead cell has width 2; the cell after it is a placeholder with
// width 0 and code point 0. A grapheme cluster keeps its first code point in
// the cell; the rest (combining marks, the other code points of an emoji
// sequence or a flag) is rare, so it lives out of line in the Line; the flag
// only says "look there".
// So do an underline colour and a hyperlink (the "extras").
#pragma once

#include <cstdint>
#include <type_traits>

#include "terminal/rows.h"

namespace ostrel::term {

using Column = int;

// A colour as stored in a cell.
class Color {
 public:
  enum Kind : uint32_t { defaultKind = 0, paletteKind = 1, rgbKind = 2 };

  constexpr Color() = default;
  static constexpr Color palette(uint8_t index) { return Color((paletteKind << 24) | index); }
  static constexpr Color rgb(uint8_t r, uint8_t g, uint8_t b) {
    return Color((rgbKind << 24) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b);
  }
  static constexpr Color fromBits(uint32_t bits) { return Color(bits); }

  // The bits of a cell's colour word that are the colour.
  static constexpr uint32_t mask = 0x03FFFFFF;

  constexpr Kind kind() const { return Kind((bits_ >> 24) & 3); }
  constexpr bool isDefault() const { return bits_ == 0; }
  constexpr uint8_t index() const { return uint8_t(bits_); }        // palette kind
  constexpr uint32_t rgbValue() const { return bits_ & 0xFFFFFF; }  // rgb kind
  constexpr uint32_t bits() const { return bits_; }
  constexpr bool operator==(const Color&) const = default;

 private:
  constexpr explicit Color(uint32_t bits) : bits_(bits) {}
  uint32_t bits_ = 0;
};

// Attribute flags of a cell (8 bits).
enum Attr : uint8_t {
  attrBold = 1 << 0,
  attrDim = 1 << 1,
  attrItalic = 1 << 2,
  attrUnderline = 1 << 3,
  attrBlink = 1 << 4,
  attrInverse = 1 << 5,
  attrInvisible = 1 << 6,
  attrStrike = 1 << 7,
};

// SGR 4:n; any style but none also sets attrUnderline.
enum class UnderlineStyle : uint8_t { none = 0, single = 1, double_ = 2, curly = 3, dotted = 4, dashed = 5 };

class Cell {
 public:
  static constexpr uint32_t codePointMask = 0x1FFFFF;
  static constexpr int widthShift = 21;
  static constexpr uint32_t combiningBit = 1u << 23;
  static constexpr int attrShift = 24;
  static constexpr int underlineShift = 26;          // in the fg word
  static constexpr uint32_t overlineBit = 1u << 29;  // in the fg word
  static constexpr uint32_t extrasBit = 1u << 26;    // in the bg word

  // The width code stored for a width of 1, 2 or 0 (placeholder).
  static constexpr uint32_t widthCode(int width) { return width == 1 ? 0 : width == 2 ? 1 : 2; }

  // Cell() is blank; a default-initialised cell (new Cell[n]) is unset.
  Cell() = default;
  constexpr Cell(uint32_t content, uint32_t fg, uint32_t bg) : content_(content), fg_(fg), bg_(bg) {}

  // 0 for a cell that holds nothing (never written, erased, or a placeholder).
  constexpr char32_t codePoint() const { return content_ & codePointMask; }
  // 1 normally, 2 for the lead cell of a wide character, 0 for its placeholder.
  constexpr int width() const { return int((0x1021u >> (((content_ >> widthShift) & 3) * 4)) & 0xF); }
  constexpr bool empty() const { return codePoint() == 0; }
  constexpr bool hasCombining() const { return (content_ & combiningBit) != 0; }
  constexpr uint8_t attrs() const { return uint8_t(content_ >> attrShift); }
  constexpr Color fg() const { return Color::fromBits(fg_ & Color::mask); }
  constexpr Color bg() const { return Color::fromBits(bg_ & Color::mask); }
  constexpr UnderlineStyle underlineStyle() const {
    if (!(attrs() & attrUnderline)) return UnderlineStyle::none;
    const uint32_t style = (fg_ >> underlineShift) & 7;
    return style == 0 || style > 5 ? UnderlineStyle::single : UnderlineStyle(style);
  }
  constexpr bool overline() const { return (fg_ & overlineBit) != 0; }
  // The line holds an underline colour or a hyperlink for this cell.
  constexpr bool hasExtras() const { return (bg_ & extrasBit) != 0; }
  // Default colours and no attributes: text written without any styling.
  constexpr bool plain() const { return fg_ == 0 && bg_ == 0 && attrs() == 0; }

  constexpr uint32_t contentBits() const { return content_; }
  // The colour words as stored, with the bits beside the colours.
  constexpr uint32_t fgWord() const { return fg_; }
  constexpr uint32_t bgWord() const { return bg_; }
  void setContentBits(uint32_t bits) { content_ = bits; }
  void markCombining() { content_ |= combiningBit; }
  void markExtras(bool on) { bg_ = on ? (bg_ | extrasBit) : (bg_ & ~extrasBit); }

  constexpr bool operator==(const Cell&) const = default;

 private:
  uint32_t content_;
  uint32_t fg_;
  uint32_t bg_;
};
static_assert(sizeof(Cell) == 12, "cells are packed into three words");
static_assert(std::is_trivially_default_constructible_v<Cell>);

// The pen: what the next printed character is styled with.
// The hyperlink is not part of it: SGR 0 does not end a link.
struct Pen {
  uint8_t attrs = 0;
  Color fg;
  Color bg;
  UnderlineStyle underline = UnderlineStyle::none;
  bool overline = false;
  Color underlineColor;  // default: the text colour

  constexpr uint32_t contentBits(char32_t cp, int width) const {
    return uint32_t(cp) | (Cell::widthCode(width) << Cell::widthShift) | (uint32_t(attrs) << Cell::attrShift);
  }
  // The fg word of a cell: the colour, the underline style and overline.
  constexpr uint32_t fgBits() const {
    return fg.bits() | (uint32_t(underline) << Cell::underlineShift) | (overline ? Cell::overlineBit : 0);
  }
  constexpr Cell cell(char32_t cp, int width) const { return Cell(contentBits(cp, width), fgBits(), bg.bits()); }
  // Erased cells keep only the background (xterm's background colour erase).
  constexpr Cell blank() const { return Cell(0, 0, bg.bits()); }
  constexpr bool operator==(const Pen&) const = default;
};

}  // namespace ostrel::term
