// Modes, the alternate screen, saved cursors, graphic rendition and the
// answers to status requests.
#include <algorithm>
#include <string>

#include "terminal/terminal.h"

namespace ostrel::term {
namespace {

// Reads an extended colour (38/48/58) starting at parameter i; returns the
// index of the next parameter. The colour is left alone when malformed.
int extendedColor(const Params& p, int i, Color& color) {
  // The colon form: every sub-parameter belongs to this colour, so its length is known even when
  // its content is not.
  if (p.subAfter(i)) {
    int sub[6] = {};
    int k = 0;
    int j = i;
    // The whole run is consumed although only six values are stored, so that the returned index
    // lies past it and no leftover is taken for an attribute.
    while (p.subAfter(j) && j + 1 < p.count) {
      ++j;
      if (k < 6) sub[k++] = p.raw(j);
    }
    if (k >= 2 && sub[0] == 5 && sub[1] < 256) color = Color::palette(uint8_t(sub[1]));
    if (sub[0] == 2 && k >= 4) {
      // 38:2:255:128:0 stores four values and the channels start at sub[1]; 38:2:0:255:128:0
      // stores five, with the id at sub[1] and the channels from sub[2].
      const int* rgb = k >= 5 ? sub + 2 : sub + 1;  // with or without a colour-space id
      if (rgb[0] < 256 && rgb[1] < 256 && rgb[2] < 256)
        color = Color::rgb(uint8_t(rgb[0]), uint8_t(rgb[1]), uint8_t(rgb[2]));
    }
    return j + 1;
  }
  // The semicolon form has a fixed length per kind. 38;5;300;1 leaves the colour alone, still
  // skips three parameters and then applies bold. The returned index may lie past p.count, which
  // simply ends the caller's loop.
  if (p.raw(i + 1) == 5) {
    if (i + 2 < p.count && p.raw(i + 2) < 256) color = Color::palette(uint8_t(p.raw(i + 2)));
    return i + 3;
  }
  if (p.raw(i + 1) == 2) {
    if (i + 4 < p.count && p.raw(i + 2) < 256 && p.raw(i + 3) < 256 && p.raw(i + 4) < 256) {
      color = Color::rgb(uint8_t(p.raw(i + 2)), uint8_t(p.raw(i + 3)), uint8_t(p.raw(i + 4)));
    }
    return i + 5;
  }
  // The unknown kind is skipped with the 38, 48 or 58 before it, so that it is not run as an
  // attribute.
  return i + 2;
}

}  // namespace

// Applies the parameters from left to right to the pen, so later ones win and a 0 in the middle
// drops what came before it. Cells already printed are not touched.
void Terminal::selectGraphicRendition(const Params& p) {
  if (p.count == 0) {
    pen_ = Pen();
    return;
  }
  int i = 0;
  while (i < p.count) {
    const int v = p.raw(i);
    int next = i + 1;
    auto set = [&](uint8_t attr, bool on) { pen_.attrs = on ? (pen_.attrs | attr) : (pen_.attrs & ~attr); };
    auto underline = [&](UnderlineStyle style) {
      // The style and the attribute bit are set together; sgrReport looks at the bit first and at
      // the style only when it is set.
      pen_.underline = style;
      set(attrUnderline, style != UnderlineStyle::none);
    };
    switch (v) {
      case 0: pen_ = Pen(); break;
      case 1: set(attrBold, true); break;
      case 2: set(attrDim, true); break;
      case 3: set(attrItalic, true); break;
      case 4:
        // The cast relies on the enum values being the sub-parameter numbers, as does sgrReport
        // when it writes ";4:" and the style.
        if (!p.subAfter(i)) underline(UnderlineStyle::single);
        else if (p.raw(i + 1) <= 5) underline(UnderlineStyle(p.raw(i + 1)));  // 4:6 and above: unknown, ignored
        break;
      case 5:
      case 6: set(attrBlink, true); break;
      case 7: set(attrInverse, true); break;
      case 8: set(attrInvisible, true); break;
      case 9: set(attrStrike, true); break;
      case 21: underline(UnderlineStyle::double_); break;
      // Bold and dim share this one off code; there is no way to end just one of them.
      case 22: set(attrBold | attrDim, false); break;
      case 23: set(attrItalic, false); break;
      case 24: underline(UnderlineStyle::none); break;
      case 25: set(attrBlink, false); break;
      case 27: set(attrInverse, false); break;
      case 28: set(attrInvisible, false); break;
      case 29: set(attrStrike, false); break;
      case 38: next = extendedColor(p, i, pen_.fg); break;
      case 39: pen_.fg = Color(); break;
      case 48: next = extendedColor(p, i, pen_.bg); break;
      case 49: pen_.bg = Color(); break;
      case 53: pen_.overline = true; break;
      case 55: pen_.overline = false; break;
      case 58: next = extendedColor(p, i, pen_.underlineColor); break;
      case 59: pen_.underlineColor = Color(); break;
      default:
        // The bright ranges land on palette entries 8 to 15: 94 becomes 94 - 90 + 8 = 12.
        if (v >= 30 && v <= 37) pen_.fg = Color::palette(uint8_t(v - 30));
        else if (v >= 40 && v <= 47) pen_.bg = Color::palette(uint8_t(v - 40));
        else if (v >= 90 && v <= 97) pen_.fg = Color::palette(uint8_t(v - 90 + 8));
        else if (v >= 100 && v <= 107) pen_.bg = Color::palette(uint8_t(v - 100 + 8));
        break;
    }
    // Sub-parameters of anything else (4:3 and friends) are skipped.
    while (next < p.count && p.subAfter(next - 1) && next > i) ++next;
    // The index moves on by at least one each round, so the loop ends whatever next holds.
    i = std::max(next, i + 1);
  }
}

// One sequence may list several modes; they are applied in order, and an unknown one does not stop
// those after it.
void Terminal::setMode(const Params& p, bool privateMode, bool on) {
  for (int i = 0; i < p.count; ++i) {
    const int mode = p.raw(i);
    if (privateMode) {
      setPrivateMode(mode, on);
    } else if (mode == 4) {
      modes_.insert = on;
      // Insert mode changes how characters are printed, so the print path is chosen again.
      chooseFastPrinter();
    } else if (mode == 20) {
      modes_.newLine = on;
    }
  }
}

void Terminal::setPrivateMode(int mode, bool on) {
  switch (mode) {
    case 1: modes_.applicationCursor = on; break;
    case 3:
      // Mode 3 is ignored entirely until mode 40 has allowed it; not even columns132 changes.
      if (modes_.allowColumnChange) changeColumnMode(on);
      break;
    case 5:
      modes_.reverseVideo = on;
      // No cell changes, but every row looks different and must be redrawn.
      damageAll();
      break;
    case 6:
      modes_.origin = on;
      // The flag is changed first so that the cursor is homed under the new mode.
      moveToOrigin(0, 0);
      break;
    case 7: modes_.autoWrap = on; break;
    case 12: modes_.cursorBlink = on; break;
    case 25: modes_.cursorVisible = on; break;
    case 40: modes_.allowColumnChange = on; break;
    case 47:
      if (on) switchToAlt(true);
      else switchToMain();
      break;
    case 1047:
      if (on) {
        switchToAlt(true);
      } else {
        // The check matters: on the main screen this erase would push the user's text into the
        // scrollback and blank the screen.
        if (usingAltBuffer()) eraseInDisplay(2);
        switchToMain();
      }
      break;
    case 1048:
      if (on) saveCursor();
      else restoreCursor();
      break;
    case 1049:
      if (on) {
        // The save must come before the switch, since saveCursor picks its slot by the current
        // buffer. Setting the mode again on the alternate screen clears it but saves nothing.
        if (!usingAltBuffer()) saveCursor();
        switchToAlt(true);
      } else if (usingAltBuffer()) {
        // Here the switch comes first, so that restoreCursor reads the main screen's slot. A reset
        // while already on the main screen does nothing and leaves the cursor alone.
        switchToMain();
        restoreCursor();
      }
      break;
    case 1000:
    case 1002:
    case 1003: {
      const MouseTracking tracking = mode == 1000   ? MouseTracking::clicks
                                     : mode == 1002 ? MouseTracking::drag
                                                    : MouseTracking::motion;
      // The three tracking modes share one field: the last one set wins, and a reset counts only
      // for the mode in force. After 1000 and 1002 are set, resetting 1000 leaves drag tracking
      // on.
      if (on) modes_.mouse = tracking;
      else if (modes_.mouse == tracking) modes_.mouse = MouseTracking::none;
      break;
    }
    case 1004: modes_.focusEvents = on; break;
    case 1006: modes_.sgrMouse = on; break;
    case 2004: modes_.bracketedPaste = on; break;
    case 1007: modes_.alternateScroll = on; break;
    case 2026:
      // Only a change from off to on is counted; repeating the set within an update is not a new
      // one.
      if (on && !modes_.synchronizedOutput) ++synchronizedUpdates_;
      modes_.synchronizedOutput = on;
      break;
    default: break;
  }
}

// DECCOLM as xterm and VTE do it without resizing the window: the screen is
// cleared, the margins reset and the cursor homed; the width stays.
void Terminal::changeColumnMode(bool wide) {
  modes_.columns132 = wide;
  top_ = 0;
  bottom_ = rows_ - 1;
  // On a main screen with scrollback this keeps the old text by moving it there.
  eraseInDisplay(2);
  moveTo(0, 0);
}

// The buffer is switched before the loop so that line(r) clears the alternate screen. Cursor, pen
// and margins carry over, and callers that want them kept apart must save them.
void Terminal::switchToAlt(bool clear) {
  current_ = alt_.get();
  if (clear) {
    for (int r = 0; r < rows_; ++r) {
      line(r).erase(0, columns_, Cell());
      line(r).setWrapped(false);
    }
  }
  damageAll();
}

void Terminal::switchToMain() {
  current_ = main_.get();
  damageAll();
}

void Terminal::saveCursor() {
  // Each buffer has its own slot, so a save made on the alternate screen does not overwrite the
  // main one. Margins and auto-wrap are not part of it.
  SavedCursor& s = saved_[usingAltBuffer() ? 1 : 0];
  s.x = x_;
  s.y = y_;
  s.pen = pen_;
  s.origin = modes_.origin;
  s.g[0] = g_[0];
  s.g[1] = g_[1];
  s.gl = gl_;
}

void Terminal::restoreCursor() {
  const SavedCursor& s = saved_[usingAltBuffer() ? 1 : 0];
  // The saved position is in screen coordinates, so it goes through moveTo and not moveToOrigin,
  // which is for positions given by a program.
  moveTo(s.x, s.y);  // like tmux, a restored cursor has no wrap pending
  pen_ = s.pen;
  modes_.origin = s.origin;
  g_[0] = s.g[0];
  g_[1] = s.g[1];
  gl_ = s.gl;
  chooseFastPrinter();
}

// Leaves the text, the cursor position, mouse tracking and bracketed paste as they are.
void Terminal::softReset() {
  modes_.insert = false;
  modes_.origin = false;
  modes_.autoWrap = true;
  modes_.cursorVisible = true;
  modes_.applicationCursor = false;
  modes_.applicationKeypad = false;
  pen_ = Pen();
  top_ = 0;
  bottom_ = rows_ - 1;
  g_[0] = g_[1] = Charset::ascii;
  gl_ = 0;
  // Only the slot of the buffer in use is cleared; the other keeps its saved cursor.
  saved_[usingAltBuffer() ? 1 : 0] = SavedCursor();
  chooseFastPrinter();
}

void Terminal::reportStatus(const Params& p, uint8_t marker) {
  const int what = p.raw(0);
  if (what == 5 && marker == 0) {
    reply("\x1b[0n");
  } else if (what == 6) {
    // In origin mode the row counts from the top margin: y_ 7 with top_ 5 is reported as 8 - 5 =
    // 3.
    const int row = y_ + 1 - (modes_.origin ? top_ : 0);
    reply(std::string("\x1b[") + (marker == '?' ? "?" : "") + std::to_string(row) + ";" + std::to_string(x_ + 1) + "R");
  }
}

// Returns the DECRPM value: 0 unknown, 1 set, 2 reset, 3 permanently set, 4 permanently reset. A
// mode added to setMode or setPrivateMode needs a case here too, or programs are told it is
// unknown.
int Terminal::modeState(int mode, bool privateMode) const {
  auto state = [](bool on) { return on ? 1 : 2; };
  constexpr int alwaysSet = 3, alwaysReset = 4;
  if (!privateMode) {
    if (mode == 2) return alwaysReset;  // KAM: the keyboard is never locked
    if (mode == 4) return state(modes_.insert);
    if (mode == 12) return alwaysSet;  // SRM: no local echo
    if (mode == 20) return state(modes_.newLine);
    return 0;
  }
  switch (mode) {
    case 1: return state(modes_.applicationCursor);
    case 2: return alwaysSet;  // DECANM: never VT52
    case 3: return state(modes_.columns132);
    case 4: return alwaysReset;  // DECSCLM: no smooth scrolling
    case 40: return state(modes_.allowColumnChange);
    case 45: return alwaysReset;  // no reverse wrap-around
    case 5: return state(modes_.reverseVideo);
    case 6: return state(modes_.origin);
    case 7: return state(modes_.autoWrap);
    case 12: return state(modes_.cursorBlink);
    case 25: return state(modes_.cursorVisible);
    case 47:
    case 1047:
    // All three report whether the alternate screen is showing, whichever of them switched to it.
    case 1049: return state(usingAltBuffer());
    case 1000: return state(modes_.mouse == MouseTracking::clicks);
    case 1002: return state(modes_.mouse == MouseTracking::drag);
    case 1003: return state(modes_.mouse == MouseTracking::motion);
    case 1004: return state(modes_.focusEvents);
    case 1006: return state(modes_.sgrMouse);
    case 2004: return state(modes_.bracketedPaste);
    case 1007: return state(modes_.alternateScroll);
    case 2026: return state(modes_.synchronizedOutput);
    default: return 0;
  }
}

void Terminal::reportMode(int mode, uint8_t marker) {
  const bool privateMode = marker == '?';
  // Unknown modes are answered as well, with state 0, so a program that asks does not wait in
  // vain: for private mode 9999 the reply ends in "?9999;0$y".
  reply(std::string("\x1b[") + (privateMode ? "?" : "") + std::to_string(mode) + ";" +
        std::to_string(modeState(mode, privateMode)) + "$y");
}

}  // namespace ostrel::term
