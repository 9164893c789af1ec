#include "ui/brand_paths.h"

#include <algorithm>
#include <limits>

namespace ostrel {

DesignBounds BrandPath::bounds() const {
  constexpr double inf = std::numeric_limits<double>::infinity();
  DesignBounds b{inf, inf, -inf, -inf};
  for (const Contour& contour : contours_) {
    for (const DesignPoint& p : contour) {
      b.left = std::min(b.left, p.x);
      b.top = std::min(b.top, p.y);
      b.right = std::max(b.right, p.x);
      b.bottom = std::max(b.bottom, p.y);
    }
  }
  return b;
}

void BrandPath::append(const Cairo::RefPtr<Cairo::Context>& cr) const {
  for (const Contour& contour : contours_) {
    if (contour.empty()) continue;
    cr->move_to(contour.front().x, contour.front().y);
    for (std::size_t i = 1; i < contour.size(); ++i) cr->line_to(contour[i].x, contour[i].y);
    cr->close_path();
  }
}

// The outlines below are the artwork itself. Letters share one stem width
// (64) and bar height (58) and cut their outer corners at 45 degrees, the
// same cut the tile's monogram uses, so mark and name read as one family.

const BrandPath& brandTile() {
  // Straight edges on all four sides; each corner is a superellipse arc
  // approximated by three or four short segments.
  // clang-format off
  static const BrandPath tile({
      {{65, 4}, {488, 4}, {513, 6}, {529, 14}, {540, 26}, {547, 43}, {549, 69}, {549, 461},
       {546, 491}, {535, 508}, {518, 519}, {490, 523}, {63, 523}, {39, 521}, {24, 514}, {14, 503},
       {7, 488}, {5, 464}, {5, 64}, {9, 35}, {19, 18}, {36, 8}},
  });
  // clang-format on
  return tile;
}

const BrandPath& brandDigits() {
  static const BrandPath digits({
      // The prompt chevron.
      {{55, 160}, {129, 160}, {219, 272.5}, {129, 385}, {55, 385}, {145, 272.5}},
      // The "O": an octagonal ring.
      {{321, 122}, {425, 122}, {499, 196}, {499, 349}, {425, 423}, {321, 423}, {247, 349}, {247, 196}},
      {{355, 180}, {391, 180}, {441, 230}, {441, 315}, {391, 365}, {355, 365}, {305, 315}, {305, 230}},
  });
  return digits;
}

const BrandPath& brandWord() {
  // clang-format off
  static const BrandPath word({
      // O
      {{95, 6}, {220, 6}, {312, 98}, {312, 334}, {220, 426}, {95, 426}, {3, 334}, {3, 98}},
      {{132, 64}, {183, 64}, {248, 129}, {248, 303}, {183, 368}, {132, 368}, {67, 303}, {67, 129}},
      // s
      {{387, 126}, {563, 126}, {563, 184}, {411, 184}, {411, 247}, {523, 247}, {563, 287}, {563, 386},
       {523, 426}, {347, 426}, {347, 368}, {499, 368}, {499, 305}, {387, 305}, {347, 265}, {347, 166}},
      // t
      {{632, 76}, {696, 56}, {696, 126}, {754, 126}, {754, 184}, {696, 184}, {696, 368}, {754, 368},
       {754, 426}, {672, 426}, {632, 386}, {632, 184}, {598, 184}, {598, 126}, {632, 126}},
      // r
      {{789, 126}, {915, 126}, {955, 166}, {955, 218}, {891, 218}, {891, 184}, {853, 184}, {853, 426},
       {789, 426}},
      // e
      {{1030, 126}, {1166, 126}, {1206, 166}, {1206, 297}, {1054, 297}, {1054, 368}, {1206, 368},
       {1206, 426}, {1030, 426}, {990, 386}, {990, 166}},
      {{1054, 184}, {1142, 184}, {1142, 239}, {1054, 239}},
      // l
      {{1241, 6}, {1305, 6}, {1305, 426}, {1241, 426}},
  });
  // clang-format on
  return word;
}

}  // namespace ostrel
