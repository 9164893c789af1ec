/*
 * Turns mouse and focus events into the escape sequences sent to the program, first dropping
 * events the modes do not ask for, then packing button, motion and modifiers into one number.
 */
#include "terminal/mouse_encoder.h"

namespace ostrel::term {

std::string encodeMouse(const MouseEvent& event, const Modes& modes) {
  if (modes.mouse == MouseTracking::none) return {};
  const bool wheel = event.button == MouseButton::wheelUp || event.button == MouseButton::wheelDown;
  if (event.action == MouseAction::motion) {
    if (modes.mouse == MouseTracking::clicks) return {};
    if (modes.mouse == MouseTracking::drag && event.button == MouseButton::none) return {};
  }
  if (wheel && event.action == MouseAction::release) return {};

  int code = 0;
  switch (event.button) {
    case MouseButton::left: code = 0; break;
    case MouseButton::middle: code = 1; break;
    case MouseButton::right: code = 2; break;
    case MouseButton::none: code = 3; break;
    case MouseButton::wheelUp: code = 64; break;
    case MouseButton::wheelDown: code = 65; break;
  }
  // The legacy form cannot say which button was released.
  if (event.action == MouseAction::release && !modes.sgrMouse) code = 3;
  // These flags are added after the release override, which would otherwise erase them: a legacy
  // release with shift gives 3 + 4 = 7.
  if (event.action == MouseAction::motion) code += 32;
  if (event.mods.shift) code += 4;
  if (event.mods.alt) code += 8;
  if (event.mods.ctrl) code += 16;

  const int x = event.column + 1, y = event.row.value() + 1;
  if (x < 1 || y < 1) return {};
  // Decimal numbers put no byte limit on positions here, and the final letter marks a release, so
  // the code keeps its button.
  if (modes.sgrMouse) {
    return "\x1b[<" + std::to_string(code) + ";" + std::to_string(x) + ";" + std::to_string(y) +
           (event.action == MouseAction::release ? "m" : "M");
  }
  // Each coordinate becomes one byte offset by 32, so 223 is the last that fits: 32 + 223 = 255.
  if (x > 223 || y > 223) return {};
  std::string out = "\x1b[M";
  out.push_back(char(32 + code));
  out.push_back(char(32 + x));
  out.push_back(char(32 + y));
  return out;
}

std::string encodeFocus(bool focused, const Modes& modes) {
  if (!modes.focusEvents) return {};
  return focused ? "\x1b[I" : "\x1b[O";
}

}  // namespace ostrel::term
