/*
 * Flattens a theme into one array and works out palette colours from an index, without keeping any
 * state.
 */
#include "ui/terminal_colors.h"

namespace ostrel {

std::array<std::uint32_t, TerminalTheme::kEntries> TerminalTheme::entries() const {
  std::array<std::uint32_t, kEntries> out{};
  std::size_t at = 0;
  // The four groups must add up to kEntries (4 + 16 + 3 = 23), since nothing checks `at` against
  // the array's end.
  for (std::uint32_t c : {cursor, selection, foreground, background}) out[at++] = c;
  for (std::uint32_t c : ansi) out[at++] = c;
  for (std::uint32_t c : further) out[at++] = c;
  return out;
}

std::uint32_t indexedColor(const TerminalTheme& theme, int index) {
  if (index < 0 || index > 255) return theme.foreground;
  if (index < 16) return theme.ansi[static_cast<std::size_t>(index)];
  const auto rgb = [](std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return 0xFF000000u | (r << 16) | (g << 8) | b;
  };
  if (index < 232) {
    static constexpr std::uint32_t kLevels[] = {0, 95, 135, 175, 215, 255};
    // Index 110 gives cube 94, digits 2, 3, 4 in base 6, so levels 135, 175, 215.
    const int cube = index - 16;
    return rgb(kLevels[cube / 36], kLevels[(cube / 6) % 6], kLevels[cube % 6]);
  }
  const auto grey = static_cast<std::uint32_t>(8 + 10 * (index - 232));
  return rgb(grey, grey, grey);
}

}  // namespace ostrel
