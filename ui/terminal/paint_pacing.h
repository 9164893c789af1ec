// When the view paints output. Output that arrives in a short burst, a
// quiet moment after output, and anything the user does are painted in the
// next frame. While a flood keeps coming back to back, the screen is painted
// a few times a second instead of every frame, as VTE, kitty and foot hold
// back during floods: nobody reads a frame of it, and each one would take
// the time the model needs to take the output in.
#pragma once

#include <cstdint>

namespace ostrel {

// Times in microseconds of one monotonic clock.
struct PaintPacing {
  int64_t now = 0;
  int64_t burstStart = 0;                // the first output after the last pause that ended a flood
  int64_t lastOutput = 0;                // the newest output
  int64_t lastPaint = 0;                 // the last frame that painted output
  int64_t paintEnded = 0;                // when that paint ended: no output arrives while the view paints
  int64_t interaction = -1'000'000'000;  // the last key, resize, focus change, click or selection
};

// No output for this long after the later of the newest output and the end
// of a paint: the output paused, and what it left is painted at once.
inline constexpr int64_t kOutputQuiet = 5'000;
// Output coming back to back for this long is a flood; it ends only after
// a longer pause than a quiet moment, so that a flood the machine stalls
// for a moment (another process took the processor) does not start afresh.
inline constexpr int64_t kFloodAfter = 50'000;
inline constexpr int64_t kFloodEnds = 100'000;
// During a flood, a frame at most this often.
inline constexpr int64_t kFloodFrame = 250'000;
// After something the user did, output is painted in every frame for this
// long: an echo, or the program's answer to a key, never waits for a flood.
inline constexpr int64_t kInteractive = 250'000;

// Notes output that arrived at `now`: after a pause that ends a flood it
// begins a burst.
void outputArrived(PaintPacing& pacing, int64_t now);

// The earliest time at which the output waiting to be painted may be
// painted: `now` or before means in the next frame.
int64_t outputPaintTime(const PaintPacing& pacing);

}  // namespace ostrel
