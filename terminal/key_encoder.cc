/*
 * Turns a key press into the bytes sent to the program. encodeKey() asks table() first, which
 * hands arrows to arrow() and numbered keys to tilde(), and tries the letter rules only if that
 * gave nothing. An empty string means no match throughout, so no rule can use it as a real result.
 * The arithmetic on key values depends on the order of the Key enum.
 */
#include "terminal/key_encoder.h"

namespace ostrel::term {
namespace {

const std::string ESC = "\x1b";

// Ctrl+Shift gives 1 + 1 + 4 = 6, and no modifiers give 1.
int modifierParam(KeyMods m) { return 1 + (m.shift ? 1 : 0) + (m.alt ? 2 : 0) + (m.ctrl ? 4 : 0); }
bool anyMod(KeyMods m) { return m.alt || m.ctrl || m.shift; }

std::string csiMod(int m, char final) { return ESC + "[1;" + std::to_string(m) + final; }
std::string tilde(int code, KeyMods mods, bool withMods) {
  if (!withMods) return ESC + "[" + std::to_string(code) + "~";
  return ESC + "[" + std::to_string(code) + ";" + std::to_string(modifierParam(mods)) + "~";
}

// Ctrl or Alt without Shift sends the fixed parameter 5. Ctrl+Shift differs by direction: left and
// right still send 5, while up and down reach the Shift rule and send 6, on the alternate screen
// only.
std::string arrow(char final, KeyMods mods, const Modes& modes, bool altScreen) {
  const bool vertical = final == 'A' || final == 'B';
  if (!anyMod(mods)) return ESC + (modes.applicationCursor ? "O" : "[") + final;
  if (vertical && (mods.ctrl || mods.alt) && !mods.shift) return csiMod(5, final);
  if (!vertical && (mods.ctrl || (mods.alt && !mods.shift))) return csiMod(5, final);
  if (mods.shift && altScreen) return csiMod(modifierParam(mods), final);
  return {};  // Shift+arrow on the main screen belongs to the view (scrolling)
}

std::string table(Key key, KeyMods mods, const Modes& modes, bool altScreen) {
  switch (key) {
    case Key::escape: return ESC;
    case Key::tab: return mods.shift ? ESC + "[Z" : "\t";
    case Key::enter:
      if (mods.shift) return ESC + "OM";
      return modes.newLine ? "\r\n" : "\r";
    case Key::keypadEnter: return modes.newLine ? "\r\n" : "\r";
    case Key::backspace:
      if (mods.ctrl) return "\x08";
      if (mods.alt) return "\x17";
      return "\x7f";
    case Key::up: return arrow('A', mods, modes, altScreen);
    case Key::down: return arrow('B', mods, modes, altScreen);
    case Key::right: return arrow('C', mods, modes, altScreen);
    case Key::left: return arrow('D', mods, modes, altScreen);
    case Key::home:
    case Key::end: {
      const char final = key == Key::home ? 'H' : 'F';
      if (anyMod(mods)) return csiMod(modifierParam(mods), final);
      return ESC + (modes.applicationCursor ? "O" : "[") + final;
    }
    case Key::insert: return tilde(2, mods, anyMod(mods));
    case Key::del: return tilde(3, mods, anyMod(mods));
    // Shift alone does not count as a modifier here, so Shift+PageUp sends the plain ESC [ 5 ~.
    case Key::pageUp: return tilde(5, mods, mods.ctrl || mods.alt);
    case Key::pageDown: return tilde(6, mods, mods.ctrl || mods.alt);
    case Key::f1:
    case Key::f2:
    case Key::f3:
    case Key::f4: {
      // F1 to F4 end in 'P' to 'S', which needs the four keys to be adjacent in the enum.
      const char final = char('P' + (int(key) - int(Key::f1)));
      if (anyMod(mods)) return ESC + "O" + std::to_string(modifierParam(mods)) + final;
      return ESC + "O" + final;
    }
    case Key::f5:
    case Key::f6:
    case Key::f7:
    case Key::f8:
    case Key::f9:
    case Key::f10:
    case Key::f11:
    case Key::f12: {
      // The codes skip 16 and 22, hence a table in place of arithmetic. It is indexed from f5, so
      // F6 gives 17 and Shift+F6 gives ESC [ 17 ; 2 ~.
      static constexpr int codes[] = {15, 17, 18, 19, 20, 21, 23, 24};
      return tilde(codes[int(key) - int(Key::f5)], mods, anyMod(mods));
    }
    case Key::space:
      // The length is given explicitly because a "\0" literal would become an empty string, which
      // means no match.
      if (mods.ctrl) return std::string(1, '\0');
      return {};
    default: return {};
  }
}

}  // namespace

std::string encodeKey(Key key, KeyMods mods, const Modes& modes, bool altScreen) {
  std::string bytes = table(key, mods, modes, altScreen);
  // Letters must stay the last keys in the enum: anything from Key::a on is taken as a letter.
  if (!bytes.empty() || key < Key::a) return bytes;
  const int letter = int(key) - int(Key::a);
  // Ctrl+C has letter 2 and gives byte 0x03.
  if (mods.ctrl && !mods.shift && !mods.alt) return std::string(1, char(0x01 + letter));
  if (mods.alt && !mods.ctrl && !mods.shift) return ESC + char('A' + letter);
  return {};
}

}  // namespace ostrel::term
