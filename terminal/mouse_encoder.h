// Mouse and focus reports, for the view to send when the program asked for
// them (modes 1000/1002/1003 with the SGR form 1006, and 1004). Positions
// are 0-based cells of the screen; the reports count from 1.
#pragma once

#include <string>

#include "terminal/cell.h"
#include "terminal/key_encoder.h"
#include "terminal/modes.h"

namespace ostrel::term {

enum class MouseButton : uint8_t { left, middle, right, none, wheelUp, wheelDown };
enum class MouseAction : uint8_t { press, release, motion };

struct MouseEvent {
  MouseButton button = MouseButton::left;
  MouseAction action = MouseAction::press;
  Column column = 0;
  ScreenRow row;
  KeyMods mods;
};

// Empty when the current modes do not report this event (or, in the legacy
// form, when the position does not fit in a byte).
std::string encodeMouse(const MouseEvent& event, const Modes& modes);
// CSI I / CSI O while focus reporting is on, else empty.
std::string encodeFocus(bool focused, const Modes& modes);

}  // namespace ostrel::term
