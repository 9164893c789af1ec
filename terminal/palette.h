// The colours a program can ask for and change: the 256 indexed colours, the
// default foreground and background, and the cursor colour, each 0xRRGGBB.
// The view hands the theme's colours over as the defaults; OSC 4 / 10 / 11 /
// 12 change the current ones and OSC 104 / 110 / 111 / 112 put the defaults
// back.
#pragma once

#include <array>
#include <cstdint>

namespace ostrel::term {

struct Palette {
  std::array<uint32_t, 256> indexed;
  uint32_t foreground = 0xE5E5E5;
  uint32_t background = 0x000000;
  uint32_t cursor = 0xE5E5E5;

  // xterm's sixteen colours, the 6 x 6 x 6 cube and the 24 greys.
  Palette() {
    static constexpr uint32_t ansi[16] = {0x000000, 0xCD0000, 0x00CD00, 0xCDCD00, 0x0000EE, 0xCD00CD,
                                          0x00CDCD, 0xE5E5E5, 0x7F7F7F, 0xFF0000, 0x00FF00, 0xFFFF00,
                                          0x5C5CFF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    static constexpr uint32_t levels[6] = {0, 95, 135, 175, 215, 255};
    for (int i = 0; i < 16; ++i) indexed[size_t(i)] = ansi[i];
    for (int i = 0; i < 216; ++i) {
      indexed[size_t(16 + i)] = levels[i / 36] << 16 | levels[i / 6 % 6] << 8 | levels[i % 6];
    }
    for (int i = 0; i < 24; ++i) indexed[size_t(232 + i)] = uint32_t(8 + 10 * i) * 0x010101;
  }
  bool operator==(const Palette&) const = default;
};

}  // namespace ostrel::term
