// The terminal's colours: one constant theme handed unchanged to every
// terminal view, and the 256-colour palette built on its first sixteen
// entries. Colours are 0xAARRGGBB.
#pragma once

#include <array>
#include <cstdint>

namespace ostrel {

struct TerminalTheme {
  std::uint32_t cursor;
  std::uint32_t selection;
  std::uint32_t foreground;
  std::uint32_t background;
  std::array<std::uint32_t, 16> ansi;    // 0 black .. 15 bright white
  std::array<std::uint32_t, 3> further;  // the view's own extra colours

  static constexpr std::size_t kEntries = 23;
  // All entries in their fixed order: cursor, selection, foreground,
  // background, the sixteen ANSI colours, the three further ones.
  std::array<std::uint32_t, kEntries> entries() const;
};

// The program's terminal theme (private to the terminal views in spirit:
// nothing else should pick colours from it).
inline constexpr TerminalTheme kOstrelTerminalTheme{
    0xFFF7F3EB,
    0x664A80A5,
    0xFFEEECE6,
    0xFF0B0C0E,
    {0xFF202328, 0xFFDC6268, 0xFF0DBC79, 0xFFE5CF7D, 0xFF55B6F1, 0xFFBC71BC, 0xFF42B4CA, 0xFFE5E5E5, 0xFF80868B,
     0xFFF48771, 0xFF64D99C, 0xFFF5E68A, 0xFF72C6FF, 0xFFE390E3, 0xFF79D8EF, 0xFFFFFFFF},
    {0xFF75623F, 0xFFC59952, 0xFF0C0F11},
};

// The colour of indexed colour 0..255: the theme's sixteen, then the
// 6 x 6 x 6 cube (levels 0, 95, 135, 175, 215, 255), then 24 greys from 8 to
// 238 in steps of 10. An index outside 0..255 gives the default foreground.
std::uint32_t indexedColor(const TerminalTheme& theme, int index);

}  // namespace ostrel
