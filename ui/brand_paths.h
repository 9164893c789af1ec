// The brand's vector paths in design units: the tile, the monogram drawn on
// it and the product name. Each is a list of closed polygons (move-to and
// straight line-to only), filled with the even-odd rule so inner contours
// (the counters of letters) stay open. Built once, on first use.
#pragma once

#include <cairomm/context.h>

#include <vector>

namespace ostrel {

struct DesignPoint {
  double x;
  double y;
};
using Contour = std::vector<DesignPoint>;

struct DesignBounds {
  double left, top, right, bottom;
};

class BrandPath {
 public:
  explicit BrandPath(std::vector<Contour> contours) : contours_(std::move(contours)) {}
  const std::vector<Contour>& contours() const { return contours_; }
  DesignBounds bounds() const;
  // Appends every contour as a closed sub-path of cr's current path.
  void append(const Cairo::RefPtr<Cairo::Context>& cr) const;

 private:
  std::vector<Contour> contours_;
};

// A rounded square of 22 points inside x 5..549, y 4..523.
const BrandPath& brandTile();
// The monogram, a prompt chevron and an octagonal "O", inside x 55..499,
// y 122..423.
const BrandPath& brandDigits();
// "Ostrel" in straight-edged letters inside x 3..1305, y 6..426.
const BrandPath& brandWord();

}  // namespace ostrel
