#include "ui/terminal/paint_pacing.h"

#include <algorithm>

namespace ostrel {

namespace {

int64_t lastBusy(const PaintPacing& p) { return std::max(p.lastOutput, p.paintEnded); }

}  // namespace

void outputArrived(PaintPacing& pacing, int64_t now) {
  if (now >= lastBusy(pacing) + kFloodEnds) pacing.burstStart = now;
  pacing.lastOutput = now;
}

int64_t outputPaintTime(const PaintPacing& p) {
  const int64_t quiet = lastBusy(p) + kOutputQuiet;
  if (p.now >= quiet) return p.now;
  if (p.now - p.interaction < kInteractive) return p.now;
  if (p.now - p.burstStart < kFloodAfter) return p.now;
  // Whichever comes first: the flood's next frame, or a quiet moment.
  return std::min(p.lastPaint + kFloodFrame, quiet);
}

}  // namespace ostrel
