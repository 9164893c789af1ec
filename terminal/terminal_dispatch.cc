// Escape, control and operating-system sequences: what each one does to the
// model. Unknown sequences are ignored.
#include <algorithm>

#include "terminal/terminal.h"

namespace ostrel::term {

// Sequences without intermediates are settled in the first switch, where each case returns, so the
// code after it runs only when there is at least one. The intermediates arrive packed in one
// integer, the first of them in the low byte.
void Terminal::escDispatch(uint32_t intermediates, uint8_t final) {
  if (intermediates == 0) {
    switch (final) {
      case '7': saveCursor(); return;
      case '8': restoreCursor(); return;
      case 'D': lineFeed(); return;
      case 'E':
        lineFeed();
        carriageReturn();
        return;
      case 'M': reverseIndex(); return;
      case 'H': tabStops_[size_t(x_)] = 1; return;
      case 'c': reset(); return;
      case '=': modes_.applicationKeypad = true; return;
      case '>': modes_.applicationKeypad = false; return;
      default: return;
    }
  }
  const uint8_t first = uint8_t(intermediates);
  // The shift lets through exactly one intermediate. '(' sets slot 0 and ')' slot 1; a final byte
  // other than '0' selects ASCII, so an unknown set ends line drawing. The fast printer depends on
  // the character set and has to be chosen again.
  if ((first == '(' || first == ')') && (intermediates >> 8) == 0) {
    g_[first == '(' ? 0 : 1] = final == '0' ? Charset::decGraphics : Charset::ascii;
    chooseFastPrinter();
  } else if (first == '#' && final == '8') {
    alignmentTest();
  }
}

// Marker, intermediates and final byte together select the action. Each block tests the whole
// combination, and one that matches nothing runs off the end without effect.
void Terminal::csiDispatch(const Params& p, uint8_t marker, uint32_t intermediates, uint8_t final) {
  // Sub-parameters are only defined for SGR (its colours and underline
  // styles); as in xterm and VTE anything else holding a colon is ignored,
  // never read as if the colon were a semicolon.
  if (p.colons != 0 && !(marker == 0 && intermediates == 0 && final == 'm')) return;
  if (marker == 0 && intermediates == 0) {
    // Counts and positions use 1 as their fallback. Cases where 0 is a choice of its own, such as
    // erasing or clearing tab stops, read raw(0) instead.
    const int n = p.get(0, 1);
    switch (final) {
      case '@': insertChars(n); return;
      // The top margin stops the cursor only if it starts at or below it. With top_ 5 and n 10,
      // row 7 goes to max(-3, 5) = 5, while row 3 passes -7 on to moveTo. 'B', 'E' and 'F' follow
      // the same rule at their margin.
      case 'A': moveTo(x_, y_ >= top_ ? std::max(y_ - n, top_) : y_ - n); return;
      case 'B': moveTo(x_, y_ <= bottom_ ? std::min(y_ + n, bottom_) : y_ + n); return;
      case 'C': moveTo(x_ + n, y_); return;
      case 'D': moveTo(x_ - n, y_); return;  // as xterm and VTE: from the last column, wrap or not
      case 'E': moveTo(0, y_ <= bottom_ ? std::min(y_ + n, bottom_) : y_ + n); return;
      case 'F': moveTo(0, y_ >= top_ ? std::max(y_ - n, top_) : y_ - n); return;
      case 'G':
      case '`': moveTo(n - 1, y_); return;
      case 'H':
      // The row comes first in the sequence but second in the call, and both count from 1: CSI
      // 5;10 H becomes moveToOrigin(9, 4).
      case 'f': moveToOrigin(p.get(1, 1) - 1, n - 1); return;
      case 'I': tab(n); return;
      case 'J': eraseInDisplay(p.raw(0)); return;
      case 'K': eraseInLine(p.raw(0)); return;
      case 'L': insertLines(n); return;
      case 'M': deleteLines(n); return;
      case 'P': deleteChars(n); return;
      case 'S': scrollUp(n); return;
      case 'T': scrollDown(n); return;
      case 'X': eraseChars(n); return;
      case 'Z': backTab(n); return;
      case 'a': moveTo(x_ + n, y_); return;
      case 'b': repeatLast(n); return;
      case 'c':
        if (p.raw(0) == 0) reply("\x1b[?62;22c");
        return;
      case 'd': moveToOrigin(x_, n - 1); return;
      case 'e': moveTo(x_, y_ + n); return;
      case 'g':
        if (p.raw(0) == 0) tabStops_[size_t(x_)] = 0;
        else if (p.raw(0) == 3) std::fill(tabStops_.begin(), tabStops_.end(), 0);
        return;
      case 'h': setMode(p, false, true); return;
      case 'l': setMode(p, false, false); return;
      case 'm': selectGraphicRendition(p); return;
      case 'n': reportStatus(p, 0); return;
      // Both values go in raw because setScrollRegion takes a bottom of 0 as the last row and
      // raises the top to at least 1.
      case 'r': setScrollRegion(p.raw(0), p.raw(1)); return;
      case 's': saveCursor(); return;
      case 'u': restoreCursor(); return;
      case 't': reportWindow(p.raw(0)); return;  // reports only: the window is never moved or resized
      default: return;
    }
  }
  if (marker == '?' && intermediates == 0) {
    switch (final) {
      case 'h': setMode(p, true, true); return;
      case 'l': setMode(p, true, false); return;
      case 'n': reportStatus(p, '?'); return;
      case 'J': eraseInDisplay(p.raw(0)); return;  // selective erase: nothing is protected
      case 'K': eraseInLine(p.raw(0)); return;
      default: return;
    }
  }
  if (marker == '>' && intermediates == 0 && final == 'c' && p.raw(0) == 0) {
    reply("\x1b[>1;10;0c");
    return;
  }
  if (marker == '>' && intermediates == 0 && final == 'q' && p.raw(0) == 0) {
    reportVersion();
    return;
  }
  // Comparing the whole integer demands '$' as the sole intermediate. The marker is passed on
  // because the same number means different modes with and without '?'.
  if (intermediates == '$' && final == 'p' && (marker == 0 || marker == '?')) {
    reportMode(p.raw(0), marker);
    return;
  }
  if (marker == 0 && intermediates == '!' && final == 'p') {
    softReset();
    return;
  }
  if (marker == 0 && intermediates == ' ' && final == 'q') {
    // DECSCUSR: 1 / 2 blinking or steady block, 3 / 4 underline, 5 / 6 bar;
    // 0 is the user's cursor, a steady block.
    const int style = p.raw(0);
    // An unknown style leaves both shape and blinking as they were.
    if (style > 6) return;
    modes_.cursorShape = style <= 2 ? CursorShape::block : style <= 4 ? CursorShape::underline : CursorShape::bar;
    // Odd styles blink: 3 is a blinking underline, 4 a steady one. reportStatusString turns shape
    // and blink back into these numbers, so the two must change together.
    modes_.cursorBlink = style % 2 == 1;
  }
}

void Terminal::oscDispatch(std::string_view text) {
  const size_t semi = text.find(';');
  // Without a ';' the position is npos, and substr then takes the whole text as the code.
  const std::string_view code = text.substr(0, semi);
  const std::string_view rest = semi == std::string_view::npos ? std::string_view() : text.substr(semi + 1);
  if (code == "8" && semi != std::string_view::npos) {
    hyperlink(rest);
    return;
  }
  if ((code == "0" || code == "2") && semi != std::string_view::npos) {
    // The title is everything after the first ';', so it may contain more of them.
    title_.assign(rest);
    if (titled_) titled_(title_);
    return;
  }
  // This returns true for each code it knows, even when the payload is rejected, so such requests
  // never reach the osc_ callback.
  if (reportingOsc(code, rest)) return;
  if (!osc_) return;
  std::vector<std::string> args;
  if (semi != std::string_view::npos) {
    size_t start = 0;
    while (true) {
      const size_t next = rest.find(';', start);
      // Empty fields are kept: "a;;b" gives "a", "" and "b". A code followed by a bare ';' yields
      // one empty argument, a code without ';' none.
      args.emplace_back(rest.substr(start, next == std::string_view::npos ? std::string_view::npos : next - start));
      if (next == std::string_view::npos) break;
      start = next + 1;
    }
  }
  osc_(code, args);
}

}  // namespace ostrel::term
