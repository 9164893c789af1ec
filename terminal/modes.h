// The terminal modes a program can set, and the ones the view and the key
// encoder read. Defaults are those of a freshly reset xterm.
#pragma once

#include <cstdint>

namespace ostrel::term {

enum class MouseTracking : uint8_t {
  none,
  clicks,  // 1000: press and release
  drag,    // 1002: also motion while a button is held
  motion,  // 1003: all motion
};

enum class CursorShape : uint8_t { block, underline, bar };

struct Modes {
  bool applicationCursor = false;   // DECCKM, ?1
  bool applicationKeypad = false;   // DECKPAM (ESC =)
  bool reverseVideo = false;        // DECSCNM, ?5
  bool origin = false;              // DECOM, ?6
  bool autoWrap = true;             // DECAWM, ?7
  bool cursorBlink = false;         // ?12
  bool cursorVisible = true;        // DECTCEM, ?25
  bool insert = false;              // IRM, 4
  bool newLine = false;             // LNM, 20
  bool bracketedPaste = false;      // ?2004
  bool focusEvents = false;         // ?1004
  bool sgrMouse = false;            // ?1006
  bool synchronizedOutput = false;  // ?2026
  bool alternateScroll = true;      // ?1007: the wheel sends arrow keys on the alternate screen (as VTE)
  bool allowColumnChange = false;   // ?40: DECCOLM is honoured
  bool columns132 = false;          // DECCOLM, ?3: the window keeps its width
  MouseTracking mouse = MouseTracking::none;
  CursorShape cursorShape = CursorShape::block;
};

}  // namespace ostrel::term
