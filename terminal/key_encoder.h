// Key encoding: turns a key press with its Ctrl, Alt and Shift states into
// the bytes an xterm-256color program expects. The rules are tried in order
// and the first match wins: the key table, then Ctrl with a letter, then Alt
// with a letter. A key no rule matches yields no bytes, so the view can leave
// it to text input. Modifier parameter m = 1 + Shift + 2*Alt + 4*Ctrl.
#pragma once

#include <cstdint>
#include <string>

#include "terminal/modes.h"

namespace ostrel::term {

// clang-format off
enum class Key : uint8_t {
  escape, tab, enter, keypadEnter, backspace,
  up, down, right, left, home, end, insert, del, pageUp, pageDown,
  f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
  space,
  a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s, t, u, v, w, x, y, z,
};
// clang-format on

// The letter key for 'a'..'z' or 'A'..'Z'.
constexpr Key letterKey(char letter) { return Key(uint8_t(Key::a) + ((letter | 0x20) - 'a')); }

struct KeyMods {
  bool alt = false;
  bool ctrl = false;
  bool shift = false;
};

// altScreen: the alternate buffer is current (shifted arrows go to the program).
std::string encodeKey(Key key, KeyMods mods, const Modes& modes, bool altScreen);

}  // namespace ostrel::term
